#!/usr/bin/env bash
# Makes the icon files the appearance tests read, with tools that are not
# ours: ImageMagick draws every picture and writes the 4-bit, 8-bit, 32-bit
# and several-size icons; icoutils' icotool writes the 24-bit icon (the
# ImageMagick icon writer stores every true-colour image with 32 bits) and
# the icon whose image is a compressed PNG; one icon comes as Debian ships
# it (clang-tools-14's bug catcher).
# Usage: make_icons.sh OUTDIR
set -euo pipefail
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A red disc with a blue square on a transparent ground: transparent corners,
# red in the middle, blue at (3, 3).
convert -size 16x16 xc:none -fill '#FF0000' -draw 'circle 8,8 8,2' -fill '#0000FF' -draw 'rectangle 2,2 5,5' \
  "$work/disc.png"
# The same over a colour ramp, for more than 16 colours.
convert -size 16x16 gradient:'#FFFF00-#00FF00' "$work/ramp.png"
convert "$work/ramp.png" "$work/disc.png" -composite -fill '#FF0000' -draw 'circle 8,8 8,4' "$work/ramp_disc.png"
convert "$work/ramp_disc.png" "$work/disc.png" -compose CopyOpacity -composite "$work/ramp_disc_alpha.png"

convert "$work/disc.png" -type PaletteAlpha -colors 8 "$out/disc_4bit.ico"
convert "$work/ramp_disc_alpha.png" -type PaletteAlpha -colors 64 "$out/disc_8bit.ico"
icotool -c -b 24 -o "$out/disc_24bit.ico" "$work/disc.png"
convert "$work/disc.png" "$out/disc_32bit.ico"
icotool -c -r "$work/disc.png" -o "$out/disc_png.ico"
convert "$work/disc.png" -resize 32x32 -type PaletteAlpha -colors 8 "$out/only_32x32.ico"
convert "$work/disc.png" \( -clone 0 -resize 32x32 \) \( -clone 0 -resize 48x48 \) -type PaletteAlpha -colors 8 \
  "$out/three_sizes.ico"
cp /usr/share/clang/scan-view-14/share/bugcatcher.ico "$out/debian_bugcatcher.ico"
