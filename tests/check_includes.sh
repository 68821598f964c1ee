#!/usr/bin/env bash
# The program's own code reaches Qt and POSIX only through platform/.
set -u
root=${1:?source folder}
hits=$(grep -nE '^\s*#\s*include\s*[<"](Q[A-Za-z]*|qt[A-Za-z]*/.*|unistd\.h|fcntl\.h|termios\.h|pty\.h|poll\.h|pthread\.h|signal\.h|dirent\.h|sys/[a-z_]+\.h)[>"]' \
    "$root/app" "$root/settings" "$root/link" -r --include='*.h' --include='*.cpp')
if [ -n "$hits" ]; then
    echo "Qt or POSIX headers outside platform/:"
    echo "$hits"
    exit 1
fi
echo "no Qt or POSIX headers outside platform/"
