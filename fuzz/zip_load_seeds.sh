#!/bin/sh
# Seeds for zip_load_fuzzer, made by the tools themselves (nothing binary is
# kept in the repository): Info-ZIP archives plain, with a comment, with
# zip64 records, split (the last part), self-extracting; a 7-Zip archive with
# UTF-8 names; a script glued in front without adjusting the offsets (plain
# and zip64); an end record claiming more entries than there are. Each seed is one code-page selector byte and the archive.
#
#   fuzz/zip_load_seeds.sh OUT_DIR
set -eu
OUT=${1:?usage: zip_load_seeds.sh OUT_DIR}
mkdir -p "$OUT"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
mkdir -p t/d/e t/empty
printf 'alpha' > t/a.txt
printf 'beta beta beta' > t/d/b.txt
head -c 3000 /dev/urandom > t/d/e/c.bin
printf 'x' > "t/caf$(printf '\303\251').txt"
zip -qr plain.zip t
zip -qr comment.zip t && printf 'a comment' | zip -qz comment.zip
zip -qr -fz zip64.zip t
zip -qr -0 -s 64k split.zip t || true
printf 'MZ' > sfx.exe && head -c 200 /dev/zero >> sfx.exe && cat plain.zip >> sfx.exe && zip -qA sfx.exe
if command -v 7zz >/dev/null 2>&1; then (cd t && 7zz a -tzip -bd ../seven.zip . >/dev/null); fi
# Data in front with the offsets not adjusted (the loader's recovery), plain
# and zip64, and a directory shorter than the end record claims.
printf '#!/bin/sh\nexit 0\n' > script.sh && cat script.sh plain.zip > script.zip
cat script.sh zip64.zip > script64.zip
python3 -c "import struct,sys; b=bytearray(open(sys.argv[1],'rb').read()); e=b.rfind(b'PK\x05\x06'); \
struct.pack_into('<HH', b, e + 8, 9, 9); open(sys.argv[2],'wb').write(b)" plain.zip claims.zip
i=0
for f in plain.zip comment.zip zip64.zip split.zip sfx.exe seven.zip script.zip script64.zip claims.zip; do
  [ -f "$f" ] || continue
  { printf "\\$(printf '%03o' $i)"; cat "$f"; } > "$OUT/seed-$f"
  i=$((i + 1))
done
ls "$OUT"
