#!/usr/bin/env bash
# The program's own code reaches Qt and POSIX only through platform/, and
# the layers' public headers name nothing of Qt's.
set -u
root=${1:?source folder}
program=("$root/app" "$root/settings" "$root/link")
public=("$root/platform/vcl/include" "$root/platform/win32/include")
status=0

hits=$(grep -rnE '^\s*#\s*include\s*[<"](Q[A-Za-z]*|qt[A-Za-z]*/.*|unistd\.h|fcntl\.h|termios\.h|pty\.h|poll\.h|pthread\.h|signal\.h|dirent\.h|sys/[a-z_]+\.h)[>"]' \
    "${program[@]}" --include='*.h' --include='*.cpp')
if [ -n "$hits" ]; then
    echo "Qt or POSIX headers outside platform/:"
    echo "$hits"
    status=1
fi

# A Qt class or macro is a Q and a capital letter (QWidget, QTimer, Q_OBJECT).
hits=$(grep -rnwE 'Q[A-Z_][A-Za-z0-9_]*' "${program[@]}" "${public[@]}" --include='*.h' --include='*.cpp')
if [ -n "$hits" ]; then
    echo "Qt names in the program's code or in a layer's public header:"
    echo "$hits"
    status=1
fi

# Where the window layer meets the desktop, nothing knows the layer's classes:
# they build on it, and a change to a class cannot ripple back into it.
desktop="$root/platform/vcl/src/desktop"
hits=$(grep -nE '^\s*#\s*include\s*"' "$desktop"/*.h "$desktop"/*.cpp | while IFS= read -r line; do
    header=$(sed -E 's/.*#\s*include\s*"([^"]+)".*/\1/' <<<"$line")
    [ -f "$desktop/$header" ] || echo "$line"
done)
if [ -n "$hits" ]; then
    echo "platform/vcl/src/desktop/ including a header from outside it:"
    echo "$hits"
    status=1
fi

[ $status -eq 0 ] && echo "no Qt or POSIX headers outside platform/, no Qt names in public headers, desktop code on its own"
exit $status
