#!/bin/sh
# The build-time embedding tool: a missing export fails loudly and leaves no output behind;
# a present one yields an index of every file (paths as URL paths) and a blob of brotli streams.
set -eu
tool="$1"; fixture="$2"; work="$3"
rm -rf "$work" && mkdir -p "$work"
touch "$work/blob" "$work/index.cpp" "$work/blob.S"
if "$tool" "$work/no-such-export" "$work/blob" "$work/index.cpp" "$work/blob.S" 2>"$work/err"; then
  echo "a missing export was accepted"; exit 1
fi
grep -q "is missing or has no index.html" "$work/err" || { cat "$work/err"; exit 1; }
for f in blob index.cpp blob.S; do
  [ ! -e "$work/$f" ] || { echo "stale $f left behind"; exit 1; }
done
"$tool" "$fixture" "$work/blob" "$work/index.cpp" "$work/blob.S" 5
grep -q '{"/index.html", {zentu_web_blob + ' "$work/index.cpp"
grep -q '{"/projects/index.html", ' "$work/index.cpp"
grep -q '{"/projects/a \\"b\\".js", ' "$work/index.cpp"
[ "$(grep -c 'zentu_web_blob + ' "$work/index.cpp")" -eq 3 ]
grep -q '.incbin' "$work/blob.S"
[ -s "$work/blob" ]
echo "embed tool: ok"
