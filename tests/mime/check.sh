#!/usr/bin/env bash
# The MIME type of settings files as desktops see it: the package file compiles without a word
# from update-mime-database; a file with the extension is recognised by its name, a settings file
# under another name by the format name inside; other JSON stays JSON. (A name ending in .json
# is JSON before anything is read, as shared-mime-info recommends and Qt and GLib do.)
#   check.sh <mime.xml> <mimeof> <settings file as Zyrkola writes it>
set -euo pipefail
xml=$1
mimeof=$2
sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/mime/packages"
cp "$xml" "$work/mime/packages/zyrkola.xml"
update-mime-database -V "$work/mime" >"$work/out" 2>&1 || fail "update-mime-database: $(cat "$work/out")"
grep -qiE 'error|warning|invalid' "$work/out" && fail "update-mime-database: $(cat "$work/out")"
[ -f "$work/mime/application/x-zyrkola-settings.xml" ] || fail "no type application/x-zyrkola-settings"

cp "$sample" "$work/fund.zyrkola"
cp "$sample" "$work/fund"
cp "$sample" "$work/fund.alt"
printf '{\n    "a": 1\n}\n' >"$work/other.json"
printf '{\n    "a": 1\n}\n' >"$work/other"
got=$(XDG_DATA_HOME="$work/none" XDG_DATA_DIRS="$work:/usr/share" "$mimeof" \
    "$work/fund.zyrkola" "$work/fund" "$work/fund.alt" "$work/other.json" "$work/other" |
    tr '\n' ' ')
want="application/x-zyrkola-settings application/x-zyrkola-settings application/x-zyrkola-settings"
want="$want application/json text/plain "
[ "$got" = "$want" ] || fail "types: '$got', wanted '$want'"
echo "MIME type recognised"
