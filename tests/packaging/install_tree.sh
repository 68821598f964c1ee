#!/bin/sh
# Installs the build into a scratch DESTDIR under the package's prefix and
# compares the result with what the package is meant to hold: every file of
# the desktop program and nothing else (no simulator, no test programs).
set -eu
cmake=$1 build=$2 tree=$3
id=org.caldora.Caldora
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

rm -rf "$tree" "$tree.expected" "$tree.actual"
DESTDIR=$tree "$cmake" --install "$build" --prefix /usr >/dev/null

{
    echo usr/bin/caldora
    echo usr/libexec/caldora/caldora-desktop
    echo usr/share/applications/$id.desktop
    echo usr/share/metainfo/$id.metainfo.xml
    echo usr/share/man/man1/caldora.1
    echo usr/share/icons/hicolor/scalable/apps/$id.svg
    for size in 16 24 32 48 64 128 256; do
        echo usr/share/icons/hicolor/${size}x$size/apps/$id.png
    done
} | LC_ALL=C sort >"$tree.expected"
(cd "$tree" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$tree.actual"
diff -u "$tree.expected" "$tree.actual" >&2 || fail "installed files differ from the list (+ unexpected, - missing)"

for program in usr/bin/caldora usr/libexec/caldora/caldora-desktop; do
    [ -x "$tree/$program" ] || fail "$program is not executable"
done

# Each PNG's header (IHDR width and height) must match the folder it is in.
for size in 16 24 32 48 64 128 256; do
    png=$tree/usr/share/icons/hicolor/${size}x$size/apps/$id.png
    [ -f "$png" ] || continue
    set -- $(od -An -tu1 -j16 -N8 "$png")
    width=$(($1 << 24 | $2 << 16 | $3 << 8 | $4))
    height=$(($5 << 24 | $6 << 16 | $7 << 8 | $8))
    [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "${size}x$size icon is ${width}x$height"
done

# The installed paths follow the install prefix, not the configured one.
entry=$tree/usr/share/applications/$id.desktop
grep -qx 'Exec=/usr/libexec/caldora/caldora-desktop' "$entry" || fail "Exec line: $(grep '^Exec=' "$entry")"
grep -qx 'exec "/usr/bin/caldora"' "$tree/usr/libexec/caldora/caldora-desktop" || fail "the launcher does not start /usr/bin/caldora"

# One ID everywhere, or the menu loses the icon or the software centre the entry.
grep -qx "Icon=$id" "$entry" || fail "desktop entry Icon is not $id"
metainfo=$tree/usr/share/metainfo/$id.metainfo.xml
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo launchable is not $id.desktop"

exit $failed
