#!/usr/bin/env bash
# Renders the product icon to the PNG sizes the program embeds and installs
# into the hicolor theme. Run by hand after changing quellin.svg (needs
# rsvg-convert from librsvg2-bin); the PNGs are committed, so that building
# needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p png
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" quellin.svg -o "png/$size.png"
done
