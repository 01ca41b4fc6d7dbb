#!/usr/bin/env bash
# One large Zstandard item and one large XZ item: ovk-unzip against the zstd
# and xz tools decoding the same data.
#
#   bench/zstd_xz_extract.sh [path/to/ovk-unzip] [runs]
#
# Builds one file of about ITEM_MB MiB from files already on this machine
# (headers and documentation, then shared libraries, in sorted order, so the
# same machine always gives the same file), compresses it with `zstd -3`
# and `xz -6 -T1` (one block: no tool can split its decoding), wraps each
# output as the one item of a ZIP archive (method 93 and 95), and times
# extraction into an emptied folder (row "x": ovk-unzip -o -d against
# `zstd -d -o` and `xz -d -c >`) and testing (row "t": ovk-unzip -t against
# `zstd -t` and `xz -t`). ovk-unzip runs with --threads 1 (one item: more
# workers change nothing). Uses hyperfine when it is installed, else a plain
# timing loop (best of RUNS). Installs nothing. The ratio is ovk-unzip's
# time over the tool's; the goal is at most 1.10.
#
# Environment: BENCH_DIR (work folder, default a new temporary one), ITEM_MB
# (size of the item, default 100).
set -euo pipefail

OVK_UNZIP=${1:-build/cli/ovk-unzip}
RUNS=${2:-5}
ITEM_MB=${ITEM_MB:-100}
OVK_UNZIP=$(realpath "$OVK_UNZIP")
[ -x "$OVK_UNZIP" ] || { echo "no ovk-unzip at $OVK_UNZIP" >&2; exit 1; }
for tool in zstd xz python3; do
  command -v "$tool" > /dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

WORK=${BENCH_DIR:-$(mktemp -d /tmp/ovk-zstd-xz-bench.XXXXXX)}
mkdir -p "$WORK"
ITEM="$WORK/item.bin"
OUT="$WORK/out"

# ---- the item: half text, half binaries ----
if [ ! -f "$ITEM" ]; then
  echo "building a $ITEM_MB MiB item in $ITEM" >&2
  half=$((ITEM_MB * 1024 * 1024 / 2))
  : > "$ITEM.tmp"
  find /usr/include /usr/share/doc -type f -size +1k -size -2M -print0 2>/dev/null | LC_ALL=C sort -z |
    xargs -0 cat 2>/dev/null | head -c "$half" >> "$ITEM.tmp" || true
  find /usr/lib/x86_64-linux-gnu /usr/lib -maxdepth 1 -type f -name '*.so*' -size +4k -print0 2>/dev/null |
    LC_ALL=C sort -zu | xargs -0 cat 2>/dev/null | head -c "$half" >> "$ITEM.tmp" || true
  mv "$ITEM.tmp" "$ITEM"
fi
echo "item: $(($(stat -c %s "$ITEM") / 1024 / 1024)) MiB" >&2

# ---- the compressed data and their archives ----
[ -f "$WORK/item.zst" ] || zstd -q -3 -c "$ITEM" > "$WORK/item.zst"
[ -f "$WORK/item.xz" ] || xz -q -6 -T1 -c "$ITEM" > "$WORK/item.xz"
# wrap DATA METHOD ZIP: the compressed data as the one item "item.bin".
wrap() {
  [ -f "$3" ] && return
  python3 - "$ITEM" "$1" "$2" "$3" <<'PY'
import struct, sys, zlib
item, data, method, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
crc = 0
size = 0
with open(item, "rb") as f:
    while chunk := f.read(1 << 20):
        crc = zlib.crc32(chunk, crc)
        size += len(chunk)
payload = open(data, "rb").read()
name = b"item.bin"
time, date = 0x6000, 0x5A21
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, method, time, date, crc, len(payload), size, len(name), 0)
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 63, 63, 0, method, time, date, crc, len(payload), size,
                      len(name), 0, 0, 0, 0, 0x20, 0) + name
offset = len(local) + len(name) + len(payload)
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), offset, 0)
with open(out, "wb") as f:
    f.write(local + name)
    f.write(payload)
    f.write(central + end)
PY
}
wrap "$WORK/item.zst" 93 "$WORK/zstd.zip"
wrap "$WORK/item.xz" 95 "$WORK/xz.zip"
echo "zstd -3: $(($(stat -c %s "$WORK/item.zst") / 1024)) KiB; xz -6: $(($(stat -c %s "$WORK/item.xz") / 1024)) KiB" >&2

# ---- timing ----
run_cmd() { # tool method op -> command line
  case $1:$3 in
    ovk:x) echo "$OVK_UNZIP --threads 1 -qq -o $WORK/$2.zip -d $OUT" ;;
    ovk:t) echo "$OVK_UNZIP --threads 1 -qq -t $WORK/$2.zip" ;;
    tool:x)
      if [ "$2" = zstd ]; then echo "zstd -q -d -f $WORK/item.zst -o $OUT/item.bin"
      else echo "sh -c 'xz -q -d -c $WORK/item.xz > $OUT/item.bin'"; fi ;;
    tool:t)
      if [ "$2" = zstd ]; then echo "zstd -q -t $WORK/item.zst"; else echo "xz -q -t $WORK/item.xz"; fi ;;
  esac
}

less_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# Best wall-clock time of RUNS runs, each after emptying the output folder,
# seconds.
time_loop() {
  local cmd=$1 best="" t0 t1 t
  for _ in $(seq "$RUNS"); do
    rm -rf "$OUT"; mkdir -p "$OUT"
    t0=$(date +%s.%N)
    eval "$cmd" > /dev/null 2>&1 || { echo "failed: $cmd" >> "$WORK/failures.txt"; echo "nan"; return; }
    t1=$(date +%s.%N)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$best" ] || less_than "$t" "$best"; then best=$t; fi
  done
  printf '%.4f\n' "$best"
}

time_hyperfine() {
  local cmd=$1 json="$WORK/hf.json"
  hyperfine --runs "$RUNS" --warmup 1 --prepare "rm -rf $OUT; mkdir -p $OUT" --export-json "$json" "$cmd" > /dev/null 2>&1 \
    || { echo "failed: $cmd" >> "$WORK/failures.txt"; echo "nan"; return; }
  python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][0]["min"])' "$json"
}

: > "$WORK/failures.txt"
# The extracted file must be the item, byte for byte.
for method in zstd xz; do
  rm -rf "$OUT"; mkdir -p "$OUT"
  eval "$(run_cmd ovk $method x)" > /dev/null 2>&1 && cmp -s "$OUT/item.bin" "$ITEM" ||
    { echo "ovk-unzip did not give the item back from $method.zip" >&2; exit 1; }
done

echo
printf '%-10s%12s%12s%10s\n' "item op" "ovk-unzip" "tool" "ratio*"
for method in zstd xz; do
  for op in x t; do
    printf '%-10s' "$method $op"
    declare -A secs=()
    for t in ovk tool; do
      cmd=$(run_cmd $t $method $op)
      if command -v hyperfine > /dev/null; then s=$(time_hyperfine "$cmd"); else s=$(time_loop "$cmd"); fi
      secs[$t]=$s
      if [ "$s" = nan ]; then printf '%12s' nan; else printf '%12s' "${s}s"; fi
    done
    if [ "${secs[ovk]}" != nan ] && [ "${secs[tool]}" != nan ]; then
      printf '%10s\n' "$(awk -v a="${secs[ovk]}" -v b="${secs[tool]}" 'BEGIN { printf "%.3f", a / b }')"
    else
      printf '%10s\n' -
    fi
    unset secs
  done
done
echo "* ovk-unzip time / the tool's time (goal: at most 1.10); best of $RUNS runs; work folder $WORK"
if [ -s "$WORK/failures.txt" ]; then
  echo "failed runs:"
  sort -u "$WORK/failures.txt" | sed 's/^/  /'
fi
rm -rf "$OUT"
