#!/usr/bin/env bash
# Renders the PNG icons from resources/icons/verlaxo.svg (needs ImageMagick: apt-get install imagemagick).
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
for size in 256 128 64 48 32 16; do
    convert -background none -density 384 verlaxo.svg -resize "${size}x${size}" -depth 8 "PNG32:verlaxo-$size.png"
done
