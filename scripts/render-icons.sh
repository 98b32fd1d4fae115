#!/bin/sh
# Renders the program icon from its drawing into the two PNG pictures that
# the program embeds (32 x 32 for the window, 16 x 16 for the tray), each
# reduced to 16 colours. Run again after changing src/ui/icons/ostrel.svg.
set -eu
cd "$(dirname "$0")/../src/ui/icons"
convert=/usr/bin/convert
for size in 32 16; do
  "$convert" -background none -density 384 ostrel.svg -filter box -resize "${size}x${size}" \
    +dither -colors 16 "PNG8:ostrel-${size}.png"
done
