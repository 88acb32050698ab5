#!/usr/bin/env bash
# Writes what the program computes for every map into a folder, to compare two builds byte for
# byte after a change that must not change a result:
#   tests/tools/snapshot.sh build/app/zyrkola /tmp/after
#   diff -r /tmp/before /tmp/after
# Each preset's picture (black and density) and orbit analysis, and every default plane and
# diagram with its data. SIZE (default 701x701) makes the planes and diagrams smaller.
set -euo pipefail
z=$1
out=$2
size=${SIZE:-701x701}
mkdir -p "$out"
maps=(peitgen henon gingerbreadman eiffel martin tapete massenpunkt lineares lissajous martin2
      toda mira henon2)
for m in "${maps[@]}"; do
    "$z" --render "$out/$m.png" --map "$m" --axes
    "$z" --render "$out/$m-density.png" --map "$m" --density
    case $m in tapete | lissajous) continue ;; esac
    "$z" --analyse --map "$m" >"$out/$m-analyse.json"
    "$z" --plane "$out/$m-plane.png" --map "$m" --size "$size" --data "$out/$m-plane.csv"
    case $m in gingerbreadman | massenpunkt) continue ;; esac
    "$z" --diagram "$out/$m-diagram.png" --map "$m" --size "$size" --data "$out/$m-diagram.csv"
done
