#!/bin/sh
# Renders every raster icon from tools/icon.svg; the outputs are committed, so
# this runs only when the drawing changes. Needs rsvg-convert (librsvg2-bin),
# convert (imagemagick) and png2icns (icnsutils).
# Metadata and time chunks are stripped so a re-run gives identical bytes.
set -eu

root=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd -P)
svg="$root/tools/icon.svg"
icons="$root/host/icons"

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
trap 'exit 1' HUP INT TERM

for size in 16 32 48 128 256; do
    rsvg-convert --width="$size" --height="$size" --format=png \
        --output="$work/$size.png" "$svg"
done

# Lossless re-encode as 8-bit RGBA without ancillary chunks.
store_png() {
    convert "$1" -strip -define png:exclude-chunks=date,time \
        -define png:compression-level=9 "PNG32:$2"
}

mkdir -p -- "$icons" "$root/src"
store_png "$work/32.png" "$icons/32x32.png"
store_png "$work/128.png" "$icons/128x128.png"
store_png "$work/256.png" "$icons/128x128@2x.png"
store_png "$work/32.png" "$root/src/icon-32.png"

# png2icns wants plain RGBA input, so it gets the renderer's own files.
png2icns "$icons/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" \
    "$work/128.png" "$work/256.png" >/dev/null

# Small sizes as bitmaps, 256 stored as PNG inside the ICO.
convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/256.png" \
    -strip "$icons/icon.ico"
