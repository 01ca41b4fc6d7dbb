#!/usr/bin/env bash
# Whole-archive extraction: ovk-unzip against unzip, 7zz and bsdtar.
#
#   bench/extract_archives.sh [path/to/ovk-unzip] [runs]
#
# Builds a corpus from files already on this machine (headers, documentation
# and shared libraries, taken in sorted order up to a size budget, so the same
# machine always gives the same corpus), packs it as stored, deflate, bzip2,
# LZMA and PPMd ZIP archives, and times the extraction of each archive by each
# tool into an emptied folder. Uses hyperfine when it is installed, else a
# plain timing loop (best of RUNS). Installs nothing. Also reports the peak
# memory of ovk-unzip per archive (from /usr/bin/time when present).
#
# Environment: BENCH_DIR (work folder, default a new temporary one),
# CORPUS_MB (size budget of the corpus, default 64).
set -euo pipefail

OVK_UNZIP=${1:-build/cli/ovk-unzip}
RUNS=${2:-5}
CORPUS_MB=${CORPUS_MB:-64}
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
  make_archive bzip2 7zz a -bd -tzip -mm=BZip2
  make_archive lzma 7zz a -bd -tzip -mm=LZMA
  make_archive ppmd 7zz a -bd -tzip -mm=PPMd
fi

# ---- timing ----
tools=("ovk-unzip")
command -v unzip > /dev/null && tools+=("unzip")
command -v 7zz > /dev/null && tools+=("7zz")
command -v bsdtar > /dev/null && tools+=("bsdtar")

extract_cmd() { # tool archive -> command line
  case $1 in
    ovk-unzip) echo "$OVK_UNZIP -qq -o $2 -d $OUT" ;;
    unzip) echo "unzip -qq -o $2 -d $OUT" ;;
    7zz) echo "7zz x -bd -y -o$OUT $2" ;;
    bsdtar) echo "bsdtar -xf $2 -C $OUT" ;;
  esac
}

less_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# Best wall-clock time of RUNS extractions into an emptied folder, seconds.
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

peak_kib() { # archive -> peak resident KiB of ovk-unzip
  [ -x /usr/bin/time ] || { echo "n/a"; return; }
  rm -rf "$OUT"; mkdir -p "$OUT"
  /usr/bin/time -f '%M' -o "$WORK/mem.txt" "$OVK_UNZIP" -qq -o "$1" -d "$OUT" > /dev/null 2>&1 || true
  tail -1 "$WORK/mem.txt"
}

: > "$WORK/failures.txt"
echo
printf '%-9s' "archive"
for t in "${tools[@]}"; do printf '%12s' "$t"; done
printf '%14s%14s\n' "ratio*" "ovk peak KiB"
for name in stored deflate bzip2 lzma ppmd; do
  archive="$WORK/$name.zip"
  [ -f "$archive" ] || continue
  printf '%-9s' "$name"
  declare -A secs=()
  for t in "${tools[@]}"; do
    cmd=$(extract_cmd "$t" "$archive")
    if command -v hyperfine > /dev/null; then s=$(time_hyperfine "$cmd"); else s=$(time_loop "$cmd"); fi
    secs[$t]=$s
    printf '%12s' "${s}s"
  done
  # ovk-unzip's time over the fastest peer's (below 1.0: ovk-unzip is fastest).
  fastest=""
  for t in "${tools[@]}"; do
    [ "$t" = ovk-unzip ] && continue
    s=${secs[$t]}
    [ "$s" = nan ] && continue
    if [ -z "$fastest" ] || less_than "$s" "$fastest"; then fastest=$s; fi
  done
  if [ -n "$fastest" ] && [ "${secs[ovk-unzip]}" != nan ]; then
    printf '%14s' "$(awk -v a="${secs[ovk-unzip]}" -v b="$fastest" 'BEGIN { printf "%.3f", a / b }')"
  else
    printf '%14s' "-"
  fi
  printf '%14s\n' "$(peak_kib "$archive")"
  unset secs
done
echo "* ovk-unzip time / fastest peer time; best of $RUNS runs; work folder $WORK"
if [ -s "$WORK/failures.txt" ]; then
  echo "failed runs (nan above; a peer without that method is expected to fail):"
  sort -u "$WORK/failures.txt" | sed 's/^/  /'
fi
rm -rf "$OUT"
