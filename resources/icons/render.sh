#!/usr/bin/env bash
# Makes the PNG icons from the SVG again (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" zyrkola.svg -o "zyrkola-$size.png"
done
