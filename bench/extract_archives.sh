#!/usr/bin/env bash
# Whole-archive extraction and test: ovk-unzip against unzip, 7zz and bsdtar.
#
#   bench/extract_archives.sh [path/to/ovk-unzip] [runs]
#
# Builds a corpus from files already on this machine (headers, documentation
# and shared libraries, taken in sorted order up to a size budget, so the same
# machine always gives the same corpus), packs it as stored, deflate,
# deflate64, bzip2, LZMA and PPMd ZIP archives, adds an archive of many small
# files (SMALL_FILES items of 1 KiB, deflated), and times each tool on each
# archive twice: extracting into an emptied folder (row "x") and testing
# (row "t": ovk-unzip -t, unzip -t, 7zz t, bsdtar decoding to /dev/null).
# ovk-unzip runs with one worker (--threads 1) and with its default (one per
# processor). Uses hyperfine when it is installed, else a plain timing loop
# (best of RUNS). Installs nothing. The ratios are ovk-unzip's time over the
# fastest peer's, for each of the two; the peak memory is ovk-unzip's with
# its default workers (from /usr/bin/time when present).
#
# Environment: BENCH_DIR (work folder, default a new temporary one),
# CORPUS_MB (size budget of the corpus, default 64), SMALL_FILES (items of
# the many-small-files archive, default 100000; 0 leaves it out).
set -euo pipefail

OVK_UNZIP=${1:-build/cli/ovk-unzip}
RUNS=${2:-5}
CORPUS_MB=${CORPUS_MB:-64}
SMALL_FILES=${SMALL_FILES:-100000}
OVK_UNZIP=$(realpath "$OVK_UNZIP")
[ -x "$OVK_UNZIP" ] || { echo "no ovk-unzip at $OVK_UNZIP" >&2; exit 1; }

WORK=${BENCH_DIR:-$(mktemp -d /tmp/ovk-extract-bench.XXXXXX)}
mkdir -p "$WORK"
CORPUS="$WORK/corpus"
OUT="$WORK/out"

# ---- corpus ----
if [ ! -d "$CORPUS" ]; then
  echo "building the corpus in $CORPUS (up to $CORPUS_MB MiB)" >&2
  mkdir -p "$CORPUS"
  budget=$((CORPUS_MB * 1024 * 1024))
  total=0
  # Text first (compressible), then binaries; each part gets half the budget.
  for part in text binary; do
    part_budget=$((budget / 2))
    part_total=0
    if [ $part = text ]; then
      list=$(find /usr/include /usr/share/doc -type f -size +1k -size -2M 2>/dev/null | LC_ALL=C sort)
    else
      list=$(find /usr/lib/x86_64-linux-gnu /usr/lib -maxdepth 1 -type f -name '*.so*' -size +4k 2>/dev/null | LC_ALL=C sort -u)
    fi
    while IFS= read -r f; do
      [ -r "$f" ] || continue
      size=$(stat -c %s "$f")
      [ $((part_total + size)) -le $part_budget ] || continue
      dest="$CORPUS/$part${f}"
      mkdir -p "$(dirname "$dest")"
      cp "$f" "$dest"
      part_total=$((part_total + size))
    done <<< "$list"
    total=$((total + part_total))
  done
  find "$CORPUS" -exec touch -h -d '2021-03-04 05:06:08' {} +
  echo "corpus: $(find "$CORPUS" -type f | wc -l) files, $((total / 1024 / 1024)) MiB" >&2
fi

# ---- archives ----
make_archive() { # name, tool command...
  local name=$1; shift
  [ -f "$WORK/$name.zip" ] && return
  (cd "$CORPUS" && "$@" "$WORK/$name.zip" . > /dev/null)
}
make_archive stored zip -q -r -X -0
make_archive deflate zip -q -r -X -6
if command -v 7zz > /dev/null; then
  make_archive deflate64 7zz a -bd -tzip -mm=Deflate64
  make_archive bzip2 7zz a -bd -tzip -mm=BZip2
  make_archive lzma 7zz a -bd -tzip -mm=LZMA
  make_archive ppmd 7zz a -bd -tzip -mm=PPMd
fi
# Many small files: 1 KiB each, 1,000 to a folder, text that deflates.
if [ "$SMALL_FILES" -gt 0 ] && [ ! -f "$WORK/small.zip" ]; then
  echo "building $SMALL_FILES small files" >&2
  rm -rf "$WORK/small"
  python3 - "$WORK/small" "$SMALL_FILES" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(folder)
    line = ("item %d of the many small files, " % i).encode()
    with open(os.path.join(folder, "f%05d.txt" % i), "wb") as f:
        f.write((line * (1024 // len(line) + 1))[:1024])
PY
  (cd "$WORK/small" && zip -q -r -X -6 "$WORK/small.zip" . > /dev/null)
  rm -rf "$WORK/small"
fi

# ---- timing ----
peers=()
command -v unzip > /dev/null && peers+=("unzip")
command -v 7zz > /dev/null && peers+=("7zz")
command -v bsdtar > /dev/null && peers+=("bsdtar")
tools=("ovk-1" "ovk" "${peers[@]}")

run_cmd() { # tool op archive -> command line (its standard output is discarded)
  case $1:$2 in
    ovk-1:x) echo "$OVK_UNZIP --threads 1 -qq -o $3 -d $OUT" ;;
    ovk:x) echo "$OVK_UNZIP -qq -o $3 -d $OUT" ;;
    unzip:x) echo "unzip -qq -o $3 -d $OUT" ;;
    7zz:x) echo "7zz x -bd -y -o$OUT $3" ;;
    bsdtar:x) echo "bsdtar -xf $3 -C $OUT" ;;
    ovk-1:t) echo "$OVK_UNZIP --threads 1 -qq -t $3" ;;
    ovk:t) echo "$OVK_UNZIP -qq -t $3" ;;
    unzip:t) echo "unzip -qq -t $3" ;;
    7zz:t) echo "7zz t -bd $3" ;;
    bsdtar:t) echo "bsdtar -xOf $3" ;;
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
    $cmd > /dev/null 2>&1 || { echo "failed: $cmd" >> "$WORK/failures.txt"; echo "nan"; return; }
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

peak_kib() { # op archive -> peak resident KiB of ovk-unzip with its default workers
  [ -x /usr/bin/time ] || { echo "n/a"; return; }
  rm -rf "$OUT"; mkdir -p "$OUT"
  # shellcheck disable=SC2046
  /usr/bin/time -f '%M' -o "$WORK/mem.txt" $(run_cmd ovk "$1" "$2") > /dev/null 2>&1 || true
  tail -1 "$WORK/mem.txt"
}

ratio() { # time, fastest peer's time
  if [ -n "$2" ] && [ "$1" != nan ]; then awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; else echo "-"; fi
}

: > "$WORK/failures.txt"
echo
echo "ovk-1: ovk-unzip --threads 1; ovk: ovk-unzip with its default workers ($(nproc) processors)"
printf '%-12s' "archive op"
for t in "${tools[@]}"; do printf '%11s' "$t"; done
printf '%10s%10s%12s\n' "ovk-1/p*" "ovk/p*" "peak KiB"
for name in stored deflate deflate64 bzip2 lzma ppmd small; do
  archive="$WORK/$name.zip"
  [ -f "$archive" ] || continue
  for op in x t; do
    printf '%-12s' "$name $op"
    declare -A secs=()
    for t in "${tools[@]}"; do
      cmd=$(run_cmd "$t" "$op" "$archive")
      if command -v hyperfine > /dev/null; then s=$(time_hyperfine "$cmd"); else s=$(time_loop "$cmd"); fi
      secs[$t]=$s
      if [ "$s" = nan ]; then printf '%11s' nan; else printf '%11s' "${s}s"; fi
    done
    # The fastest peer (below 1.0: ovk-unzip is faster).
    fastest=""
    for t in "${peers[@]}"; do
      s=${secs[$t]}
      [ "$s" = nan ] && continue
      if [ -z "$fastest" ] || less_than "$s" "$fastest"; then fastest=$s; fi
    done
    printf '%10s%10s' "$(ratio "${secs[ovk-1]}" "$fastest")" "$(ratio "${secs[ovk]}" "$fastest")"
    printf '%12s\n' "$(peak_kib "$op" "$archive")"
    unset secs
  done
done
echo "* ovk-unzip time / fastest peer's time; best of $RUNS runs; work folder $WORK"
if [ -s "$WORK/failures.txt" ]; then
  echo "failed runs (nan above; a peer without that method is expected to fail):"
  sort -u "$WORK/failures.txt" | sed 's/^/  /'
fi
rm -rf "$OUT"
