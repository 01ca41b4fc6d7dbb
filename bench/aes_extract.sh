#!/usr/bin/env bash
# WinZip AES extraction: ovk-unzip against 7zz on one archive that 7zz makes,
# side by side.
#
#   bench/aes_extract.sh [path/to/ovk-unzip] [runs]
#
# Builds one file of ITEM_MB MiB (default 100) from files already on this
# machine (headers and documentation, then shared libraries, in sorted
# order, so the same machine always gives the same item), packs it with
# `7zz a -tzip -mm=Deflate -mem=AES256` (one AES-256 item, deflate inside)
# and times, best of RUNS: extraction into an emptied folder (row "x":
# ovk-unzip -o, 7zz x) and test (row "t": ovk-unzip -t, 7zz t), and, for
# scale, the same file as a plain deflate item (rows "plain"). Uses hyperfine
# when it is installed, else a plain timing loop. The ratio is ovk-unzip's
# time over 7zz's (below 1.0: ovk-unzip is faster); processor time (user +
# system) of each is shown beside it, as it is steadier on a busy machine.
#
# Environment: BENCH_DIR (work folder, default a new temporary one), ITEM_MB.
set -euo pipefail

OVK_UNZIP=${1:-build/cli/ovk-unzip}
RUNS=${2:-5}
ITEM_MB=${ITEM_MB:-100}
OVK_UNZIP=$(realpath "$OVK_UNZIP")
[ -x "$OVK_UNZIP" ] || { echo "no ovk-unzip at $OVK_UNZIP" >&2; exit 1; }
command -v 7zz > /dev/null || { echo "7zz is not installed" >&2; exit 1; }
PASSWORD=bench-password

WORK=${BENCH_DIR:-$(mktemp -d /tmp/ovk-aes-bench.XXXXXX)}
mkdir -p "$WORK"
OUT="$WORK/out"
ITEM="$WORK/src/item.bin"

# ---- the item: text first (compressible), then binaries ----
if [ ! -f "$ITEM" ]; then
  echo "building a $ITEM_MB MiB item in $ITEM" >&2
  mkdir -p "$WORK/src"
  budget=$((ITEM_MB * 1024 * 1024))
  {
    find /usr/include /usr/share/doc -type f -size +1k -size -2M 2>/dev/null | LC_ALL=C sort
    find /usr/lib/x86_64-linux-gnu /usr/lib -maxdepth 1 -type f -name '*.so*' -size +4k 2>/dev/null | LC_ALL=C sort -u
  } | while IFS= read -r f; do [ -r "$f" ] && cat "$f"; done 2>/dev/null | head -c "$budget" > "$ITEM" || true
  [ "$(stat -c %s "$ITEM")" -eq "$budget" ] || echo "only $(stat -c %s "$ITEM") bytes found" >&2
  touch -d '2021-03-04 05:06:08' "$ITEM"
fi
if [ ! -f "$WORK/aes.zip" ]; then
  (cd "$WORK/src" && 7zz a -bd -tzip -mm=Deflate -mem=AES256 -p"$PASSWORD" "$WORK/aes.zip" item.bin > /dev/null)
  (cd "$WORK/src" && 7zz a -bd -tzip -mm=Deflate "$WORK/plain.zip" item.bin > /dev/null)
fi
"$OVK_UNZIP" -v "$WORK/aes.zip" | sed -n 4p >&2

run_cmd() { # tool op archive -> command line (its standard output is discarded)
  case $1:$2 in
    ovk:x) echo "$OVK_UNZIP -qq -o -P $PASSWORD $3 -d $OUT" ;;
    ovk:t) echo "$OVK_UNZIP -qq -t -P $PASSWORD $3" ;;
    7zz:x) echo "7zz x -bd -y -p$PASSWORD -o$OUT $3" ;;
    7zz:t) echo "7zz t -bd -p$PASSWORD $3" ;;
  esac
}

less_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# Best wall-clock time of RUNS runs, each after emptying the output folder,
# and the processor time of that run: "wall cpu" in seconds.
time_loop() {
  local cmd=$1 best="" best_cpu="" t0 t1 t c
  for _ in $(seq "$RUNS"); do
    rm -rf "$OUT"; mkdir -p "$OUT"
    t0=$(date +%s.%N)
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f '%U %S' -o "$WORK/cpu.txt" $cmd > /dev/null 2>&1 || { echo "nan nan"; return; }
      c=$(awk '{ printf "%.3f", $1 + $2 }' "$WORK/cpu.txt")
    else
      $cmd > /dev/null 2>&1 || { echo "nan nan"; return; }
      c=n/a
    fi
    t1=$(date +%s.%N)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$best" ] || less_than "$t" "$best"; then best=$t; best_cpu=$c; fi
  done
  printf '%.4f %s\n' "$best" "$best_cpu"
}

time_hyperfine() {
  local cmd=$1 json="$WORK/hf.json"
  hyperfine --runs "$RUNS" --warmup 1 --prepare "rm -rf $OUT; mkdir -p $OUT" --export-json "$json" "$cmd" > /dev/null 2>&1 \
    || { echo "nan nan"; return; }
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print("%.4f %.3f" % (r["min"], r["user"] + r["system"]))' "$json"
}

echo
printf '%-10s%12s%10s%12s%10s%9s\n' "archive op" "ovk-unzip" "cpu" "7zz" "cpu" "ratio"
for name in aes plain; do
  for op in x t; do
    printf '%-10s' "$name $op"
    for t in ovk 7zz; do
      cmd=$(run_cmd "$t" "$op" "$WORK/$name.zip")
      if command -v hyperfine > /dev/null; then r=$(time_hyperfine "$cmd"); else r=$(time_loop "$cmd"); fi
      read -r wall cpu <<< "$r"
      declare "wall_$t=$wall"
      printf '%11ss%9ss' "$wall" "$cpu"
    done
    # shellcheck disable=SC2154
    if [ "$wall_ovk" != nan ] && [ "$wall_7zz" != nan ]; then
      printf '%9s\n' "$(awk -v a="$wall_ovk" -v b="$wall_7zz" 'BEGIN { printf "%.3f", a / b }')"
    else
      printf '%9s\n' -
    fi
  done
done
echo "best of $RUNS runs; ratio: ovk-unzip wall time / 7zz's; work folder $WORK"
rm -rf "$OUT"
