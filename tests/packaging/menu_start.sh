#!/bin/sh
# Runs the installed menu entry's Exec line as a desktop does (field codes
# removed, through sh, from the home folder) with a stand-in for the program
# that records the folder it was started in.
set -eu
cmake=$1 build=$2 scratch=$3
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

rm -rf "$scratch"
mkdir -p "$scratch"
"$cmake" --install "$build" --prefix "$scratch/usr" >/dev/null
printf '#!/bin/sh\npwd >"$CALDORA_RECORD"\n' >"$scratch/usr/bin/caldora"
exec_line=$(sed -n 's/^Exec=//p' "$scratch/usr/share/applications/org.caldora.Caldora.desktop" | sed 's/%[a-zA-Z%]//g')

# start_from_menu HOME XDG_CONFIG_HOME (- for unset): prints the started program's folder.
start_from_menu() {
    rm -f "$scratch/record"
    set -- "$1" "$2" "HOME=$1" "PATH=/usr/bin:/bin" "CALDORA_RECORD=$scratch/record"
    [ "$2" = - ] || set -- "$@" "XDG_CONFIG_HOME=$2"
    home=$1
    shift 2
    (cd "$home" && env -i "$@" sh -c "$exec_line") 2>"$scratch/stderr" || fail "Exec line failed: $(cat "$scratch/stderr")"
    cat "$scratch/record" 2>/dev/null || echo "(not started)"
}

# case: HOME, XDG_CONFIG_HOME, the folder the program must start in
home=$scratch/home
while read -r description xdg expected; do
    rm -rf "$home" "$scratch/config"
    mkdir -p "$home"
    got=$(start_from_menu "$home" "$(eval echo "$xdg")")
    want=$(eval echo "$expected")
    [ "$got" = "$want" ] || fail "$description: started in $got, expected $want"
done <<'EOF'
default-config-folder-is-created - $home/.config/caldora
absolute-XDG_CONFIG_HOME-is-used $scratch/config $scratch/config/caldora
relative-XDG_CONFIG_HOME-is-ignored relative/config $home/.config/caldora
EOF
[ ! -e "$home/relative" ] || fail "a relative XDG_CONFIG_HOME created a folder under the home folder"

# An existing folder is used as it is, conf.inf included.
rm -rf "$home" && mkdir -p "$home/.config/caldora" && echo kept >"$home/.config/caldora/conf.inf"
got=$(start_from_menu "$home" -)
[ "$got" = "$home/.config/caldora" ] && [ "$(cat "$home/.config/caldora/conf.inf")" = kept ] ||
    fail "existing config folder: started in $got"

# A folder that cannot be made must not keep the program from starting.
rm -rf "$home" && mkdir -p "$home" && : >"$home/.config"
got=$(start_from_menu "$home" -)
[ "$got" = "$home" ] || fail "unusable config folder: started in $got, expected $home"
grep -q 'starting in' "$scratch/stderr" || fail "unusable config folder: no message on stderr"

exit $failed
