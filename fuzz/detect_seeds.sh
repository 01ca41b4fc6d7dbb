#!/bin/sh
# Seeds for detect_fuzzer, made by the tools themselves (nothing binary is
# kept in the repository): one file of every kind the detection knows: ZIP,
# split ZIP (first and last part), self-extracting ZIP, tar (ustar, GNU long
# name, pax), gzip and gzipped tar, bzip2 and bzipped tar, cabinet.
#
#   fuzz/detect_seeds.sh OUT_DIR
set -eu
OUT=${1:?usage: detect_seeds.sh OUT_DIR}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
printf 'hello tar world\n' > a.txt
head -c 1500 /dev/urandom | base64 > b.txt
long=$(printf 'n%.0s' $(seq 1 120))
cp a.txt "$long"
zip -q "$OUT/plain.zip" a.txt
head -c 70000 /dev/urandom > r.bin && zip -q -0 -s 64k split.zip r.bin && cp split.zip split.z01 "$OUT/"
printf 'MZ' > sfx.exe && head -c 200 /dev/zero >> sfx.exe && cat "$OUT/plain.zip" >> sfx.exe && zip -qA sfx.exe && cp sfx.exe "$OUT/"
tar --format=ustar -cf "$OUT/ustar.tar" a.txt
tar --format=gnu -cf "$OUT/gnu-long.tar" "$long"
tar --format=pax -cf "$OUT/pax.tar" a.txt
gzip -n -c "$OUT/ustar.tar" > "$OUT/a.tgz"
gzip -c b.txt > "$OUT/b.gz"
bzip2 -c "$OUT/ustar.tar" > "$OUT/a.tbz"
bzip2 -c b.txt > "$OUT/b.bz2"
gcab -c "$OUT/a.cab" a.txt b.txt
