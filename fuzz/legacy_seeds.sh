#!/bin/sh
# Seeds for the legacy-decoder and decryption harnesses, made at run time
# (nothing binary is kept in the repository):
#   unshrink/ expand/ explode/   the shrunk, reduced and imploded items of the
#                                shared external archives (read in place from
#                                OVK_EXTERNAL_FIXTURES or ../shared/fixtures),
#                                cut to 6 KiB, behind the harness's three
#                                parameter bytes
#   decrypt/                     the first item of archives encrypted by
#                                zip -P and 7zz, with password and check value
#
#   fuzz/legacy_seeds.sh OUT_DIR
set -eu
OUT=${1:?usage: legacy_seeds.sh OUT_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
FIXTURES=${OVK_EXTERNAL_FIXTURES:-$HERE/../../shared/fixtures}
OUT=$(mkdir -p "$OUT" && cd "$OUT" && pwd)
mkdir -p "$OUT/unshrink" "$OUT/expand" "$OUT/explode" "$OUT/decrypt"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

python3 - "$FIXTURES/legacy" "$OUT" <<'PY'
import os, re, struct, sys, zipfile
root, out = sys.argv[1], sys.argv[2]
if not os.path.isdir(root):
    sys.exit(0)
n = 0
for case in sorted(os.listdir(root)):
    d = os.path.join(root, case)
    for f in sorted(os.listdir(d)) if os.path.isdir(d) else []:
        if not f.lower().startswith("archive.") or re.search(r"\.z\d\d$", f.lower()):
            continue
        try:
            data = open(os.path.join(d, f), "rb").read()
            infos = zipfile.ZipFile(os.path.join(d, f)).infolist()
        except Exception:
            continue
        for i in infos:
            m, fl = i.compress_type, i.flag_bits
            if m < 1 or m > 6 or fl & 1:
                continue
            off = i.header_offset
            nl, xl = struct.unpack("<HH", data[off + 26:off + 30])
            body = data[off + 30 + nl + xl:off + 30 + nl + xl + min(i.compress_size, 6144)]
            variant = (m - 2) if 2 <= m <= 5 else ((1 if fl & 2 else 0) | (2 if fl & 4 else 0))
            size = min(i.file_size, 0xFFFF)
            kind = "unshrink" if m == 1 else "explode" if m == 6 else "expand"
            with open(os.path.join(out, kind, "seed-%04d" % n), "wb") as o:
                o.write(bytes([variant, size & 0xFF, size >> 8]) + body)
            n += 1
PY

# Decryption: password length byte, password, check value, encrypted data.
cd "$WORK"
printf 'some text to encrypt, some text to encrypt\n' > plain.txt
zip -q -0 -P s3cret a.zip plain.txt
zip -q -P s3cret - plain.txt | cat > b.zip
if command -v 7zz >/dev/null 2>&1; then 7zz a -bd -tzip -mx0 -mem=ZipCrypto -ps3cret c.zip plain.txt >/dev/null; fi
python3 - "$OUT/decrypt" a.zip b.zip c.zip <<'PY'
import os, struct, sys, zipfile
out = sys.argv[1]
for name in sys.argv[2:]:
    if not os.path.exists(name):
        continue
    data = open(name, "rb").read()
    i = zipfile.ZipFile(name).infolist()[0]
    off = i.header_offset
    lflags, ltime = struct.unpack("<H", data[off + 6:off + 8])[0], struct.unpack("<H", data[off + 10:off + 12])[0]
    nl, xl = struct.unpack("<HH", data[off + 26:off + 30])
    body = data[off + 30 + nl + xl:off + 30 + nl + xl + i.compress_size]
    check = (ltime << 16) if lflags & 8 else i.CRC
    with open(os.path.join(out, "seed-" + name), "wb") as o:
        o.write(bytes([6]) + b"s3cret" + struct.pack("<I", check) + body)
PY
ls "$OUT"/* | wc -l
