#!/bin/sh
# Renders the program icon from its one drawing, src/ui/icons/ostrel.svg:
# - the two pictures that the program embeds (32 x 32 for the window,
#   16 x 16 for the tray), each reduced to 16 colours;
# - the full-colour theme icons that are installed in the hicolor layout,
#   dist/<application id>/icons/hicolor/<size>x<size>/apps/<application id>.png.
# The PNG files are committed, so that building needs no SVG renderer. Run
# again after changing the drawing. Needs ImageMagick.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
appid=example.tesmarin.Ostrel
svg="$top/src/ui/icons/ostrel.svg"
convert=/usr/bin/convert

cd "$top/src/ui/icons"
for size in 32 16; do
  "$convert" -background none -density 384 "$svg" -filter box -resize "${size}x${size}" \
    +dither -colors 16 "PNG8:ostrel-${size}.png"
done

# The drawing is 32 px wide at 96 dpi: 3 dpi per pixel of the wanted size
# draws it at that size directly.
for size in 16 22 24 32 48 64 128 256; do
  dir="$top/dist/$appid/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  "$convert" -background none -density $((size * 3)) "$svg" -resize "${size}x${size}" \
    -depth 8 -strip -define png:exclude-chunks=date,time "PNG32:$dir/$appid.png"
done

# The Windows icon resource of ostrel.exe: the same pictures, in one .ico.
sizes=""
for size in 16 24 32 48 64 256; do
  sizes="$sizes $top/dist/$appid/icons/hicolor/${size}x${size}/apps/$appid.png"
done
# shellcheck disable=SC2086
"$convert" $sizes "$top/dist/$appid/windows/ostrel.ico"
