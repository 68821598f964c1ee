#!/bin/sh
# Renders the committed PNG icons from the SVG beside this script; run it
# after changing the SVG. Needs rsvg-convert (Debian: librsvg2-bin).
set -eu
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    mkdir -p "${size}x${size}"
    rsvg-convert --width "$size" --height "$size" --output "${size}x${size}/org.caldora.Caldora.png" org.caldora.Caldora.svg
done
