#!/usr/bin/env bash
# Runs the whole ./test.sh with CI=true on a minimal Debian 13 (trixie) made
# afresh with debootstrap from the mirror this machine's apt already uses, as
# a user with sudo rights would, in a copy of the tree in their home folder;
# then builds the package there and installs, checks and removes it as the
# README says. Everything it mounts and makes goes again when it ends, also
# on failure or interruption. Needs root; installs debootstrap when missing.
#
# The system with the test dependencies installed, before any user, is kept
# as a tarball in CALDORA_CACHE (by default /var/cache/caldora) under a key
# of what shapes it, and unpacked afresh by later runs; the user's install
# then finds every package there. With no such tarball, one older than a
# week (the mirror's updates) or with CALDORA_COLD=1, the user installs them
# on the bare system, as on a fresh machine, and the tarball is made anew.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/apt.sh
here=$PWD
release=trixie

if [ "$(id -u)" -ne 0 ]; then
    echo "$0: run it as root (debootstrap, chroot and mounts need it)" >&2
    exit 1
fi

# The host's sources name the Debian mirror and the security mirror; its own
# release's suites tell them from third-party sources.
. /etc/os-release
host_uri() { apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Identifier: Packages' | awk -v suite="$1" '$1 == suite { print $2; exit }'; }
mirror=$(host_uri "$VERSION_CODENAME")
security=$(host_uri "$VERSION_CODENAME-security")
if [ -z "$mirror" ]; then
    echo "$0: no Debian mirror for $VERSION_CODENAME in the apt sources" >&2
    exit 1
fi

if ! command -v debootstrap >/dev/null; then
    apt_step "Installing debootstrap, which makes the Debian 13 system" install debootstrap
fi

store=${CALDORA_CACHE:-/var/cache/caldora}/debian13
key=$(cat scripts/test-debian13.sh scripts/install-deps.sh scripts/apt.sh scripts/step.sh |
    { printf '%s %s %s\n' "$release" "$mirror" "$security"; cat; } | sha256sum | cut -c1-32)
pristine=$store/$key.tar
cold=true
if [ "${CALDORA_COLD:-0}" = 0 ] && [ -n "$(find "$pristine" -mtime -7 2>/dev/null)" ]; then
    cold=false
fi
# Made beside the tarball and renamed onto it, so none is ever half written.
making=

work=$(mktemp -d -t caldora-debian13.XXXXXX)
root=$work/root
mkdir "$root"

# Each step runs in a process group of its own, in the background, so that a
# signal stops the wait at once and the cleanup can end the step by its ID.
step=
run_step() {
    setsid "$@" &
    step=$!
    wait "$step"
}

# Processes still running in the system (an interrupted test's servers) hold
# its mounts; they are ended by their IDs before anything is unmounted.
# One find, not a readlink per process: a busy machine runs thousands.
stop_processes() {
    local pids
    for _ in 1 2 3 4 5; do
        mapfile -t pids < <(find /proc -mindepth 2 -maxdepth 2 -name root -lname "$root" 2>/dev/null | cut -d/ -f3)
        [ ${#pids[@]} -eq 0 ] && return 0
        kill -TERM "${pids[@]}" 2>/dev/null || true
        sleep 1
    done
    kill -KILL "${pids[@]}" 2>/dev/null || true
}
mounts() { findmnt -rn -o TARGET | grep -F "$work/" || true; }
# Deepest first, each with what is below it; also what an interrupted
# debootstrap left mounted in the system it was making.
unmount_all() {
    local target
    mounts | sort -r | while read -r target; do
        umount -R "$target" 2>/dev/null || umount -R -l "$target" 2>/dev/null || true
    done
}
cleanup() {
    local status=$?
    # A second signal does not cut the cleanup short.
    trap '' INT TERM HUP
    trap - EXIT
    if [ -n "$step" ] && kill -TERM -- "-$step" 2>/dev/null; then
        wait "$step" 2>/dev/null || true
    fi
    stop_processes
    unmount_all
    if [ -n "$(mounts)" ]; then
        echo "$0: still mounted, so $work is left in place:" >&2
        mounts >&2
        exit 1
    fi
    [ -z "$making" ] || rm -f "$making"
    rm -rf --one-file-system "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

seconds() { echo $((SECONDS - $1)); }

# Extended attributes too: they hold the file capabilities some packages set.
tar_system() { run_step tar --numeric-owner --xattrs --xattrs-include='*' --acls "$@"; }

start=$SECONDS
if $cold; then
    echo "Making a minimal Debian 13 from $mirror"
    run_step debootstrap --variant=minbase --include=sudo "$release" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
else
    echo "Unpacking the Debian 13 with the test dependencies kept in $pristine"
    tar_system -x -f "$pristine" -C "$root"
fi
system_time=$(seconds "$start")

# The suites a fresh installation has; no service starts inside the chroot.
{
    printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\n' "$mirror" "$release" "$release"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    if [ -n "$security" ]; then
        printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\n' "$security" "$release"
        printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    fi
} >"$root/etc/apt/sources.list.d/debian.sources"
rm -f "$root/etc/apt/sources.list"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# The system bound onto itself and made private, so that no mount below it
# reaches the host and one recursive unmount takes them all.
mount --bind "$root" "$root"
mount --make-private "$root"
mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
mount -t tmpfs -o nosuid,mode=755 dev "$root/dev"
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
    IFS=: read -r name major minor <<<"$node"
    mknod -m 666 "$root/dev/$name" c "$major" "$minor"
done
ln -s pts/ptmx "$root/dev/ptmx"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mkdir "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,nosuid,noexec,ptmxmode=0666,mode=620,gid=5 devpts "$root/dev/pts"
mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
mount -t tmpfs -o nosuid,nodev,mode=755 run "$root/run"
mkdir -m 1777 "$root/run/lock"
mount -t tmpfs -o nosuid,nodev,mode=1777 tmp "$root/tmp"

user=tester
home=/home/$user
# A user as the installer makes one, with sudo rights and a home folder only
# they may enter; sudo asks no password, as nobody is there to type it. In
# their home, tracked and new files as they are now, as the package build
# takes them; no build folder.
add_user() {
    chroot "$root" useradd --create-home --shell /bin/bash --groups sudo "$user"
    printf '%s ALL=(ALL:ALL) NOPASSWD: ALL\n' "$user" >"$root/etc/sudoers.d/$user"
    chmod 440 "$root/etc/sudoers.d/$user"
    mkdir "$root$home/caldora"
    if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$here" ]; then
        git ls-files -z --cached --others --exclude-standard | grep -zv '^obj-' |
            tar -c --null --ignore-failed-read -T - | tar -x -C "$root$home/caldora"
    else
        tar -c --exclude='./build*' --exclude='./obj-*' --exclude=./.git . | tar -x -C "$root$home/caldora"
    fi
    chroot "$root" chown -R "$user:$user" "$home/caldora"
}
add_user

as_user() {
    run_step chroot "$root" /usr/bin/setpriv --reuid="$user" --regid="$user" --init-groups \
        /usr/bin/env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/local/bin:/usr/bin:/bin \
        LANG=C.UTF-8 CI=true /bin/bash -c "set -euo pipefail; cd ~/caldora && $1"
}

# The system as the user's install left it, without the user. A plain bind
# mount shows it without what is mounted in it. Tarballs of other keys go
# once unread for two days.
keep_system() {
    chroot "$root" userdel --remove "$user" 2>/dev/null
    rm "$root/etc/sudoers.d/$user"
    chroot "$root" apt-get clean
    mkdir -p "$store" "$work/system"
    mount --bind "$root" "$work/system"
    making=$(mktemp "$store/making.XXXXXX")
    tar_system -c -f "$making" -C "$work/system" .
    umount "$work/system"
    mv "$making" "$pristine"
    making=
    find "$store" -maxdepth 1 -name '*.tar' ! -name "$key.tar" -atime +1 -delete
    find "$store" -maxdepth 1 -name 'making.*' -mmin +360 -delete
}

install_time=0
if $cold; then
    echo "Installing the test dependencies on the bare system, as the user, as ./test.sh does"
    start=$SECONDS
    as_user 'scripts/install-deps.sh --tests'
    install_time=$(seconds "$start")
    echo "Keeping that system in $pristine for later runs"
    start=$SECONDS
    keep_system
    add_user
    echo "Kept in $(seconds "$start") s"
fi

echo "Running ./test.sh in it, as a user with sudo, with CI=true"
start=$SECONDS
as_user ./test.sh
test_time=$(seconds "$start")

echo "Building the package there and installing it as the README says"
start=$SECONDS
as_user 'scripts/package.sh --install | tee /tmp/package.out && tests/packaging/installed_package.sh /tmp/package.out'
package_time=$(seconds "$start")

used=$(du -sxm "$root" | cut -f1)
if $cold; then made="debootstrap ${system_time} s, packages ${install_time} s"; else made="unpacked in ${system_time} s"; fi
echo "Debian 13: ${made}; ./test.sh ${test_time} s (packages, builds, tests);" \
    "package ${package_time} s (build, install, check); ${used} MiB on disk"
