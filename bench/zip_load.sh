#!/bin/sh
# Loading the directory of a large ZIP archive: our engine (zip_load_bench)
# side by side with the listings of Info-ZIP unzip, 7-Zip and bsdtar on the
# same archive, each run as a whole process; then testing every item of it
# (`ovk-unzip -tq` against `unzip -tq`), and the memory of a loaded
# directory against the directory's size on disk. Uses hyperfine when installed,
# else a loop timed with date +%s%N (best of RUNS). Installs nothing.
#
#   bench/zip_load.sh [BUILD_DIR] [ENTRIES] [RUNS]
#
# The archive (stored entries with names in a few folder levels, zip64
# records since the count passes 65 535) is made with Python's zipfile.
set -eu
BUILD=${1:-build}
ENTRIES=${2:-100000}
RUNS=${3:-10}
HARNESS="$BUILD/bench/zip_load_bench"
[ -x "$HARNESS" ] || { echo "build $HARNESS first (cmake --build $BUILD --target zip_load_bench)" >&2; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
ARCHIVE="$WORK/many.zip"
python3 - "$ARCHIVE" "$ENTRIES" <<'PY'
import sys, zipfile
path, n = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    for i in range(n):
        z.writestr("dir%03d/sub%02d/file%06d.txt" % (i // 1000, (i // 100) % 10, i), b"x")
PY
DIRECTORY_BYTES=$(python3 -c '
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
z.fp.seek(0, 2)
# the end records follow the directory; the classic one is 22 bytes, the zip64 pair 76 more
print(z.fp.tell() - z.start_dir - 22 - (76 if len(z.infolist()) > 65535 else 0))' "$ARCHIVE")
echo "archive: $ENTRIES entries, $(stat -c %s "$ARCHIVE") bytes, directory $DIRECTORY_BYTES bytes" \
  "($((DIRECTORY_BYTES / ENTRIES)) per entry)"
"$HARNESS" "$ARCHIVE" --repeat 3
"$HARNESS" "$ARCHIVE" --repeat 3 --on-demand

run_peer() { # name command...
  NAME=$1
  shift
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "$NAME: not installed"
    return
  fi
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine --warmup 2 --runs "$RUNS" --style basic -n "$NAME" "$* >/dev/null" | grep -E 'Time|Range'
    return
  fi
  "$@" >/dev/null 2>&1 || true # warm the cache
  BEST=""
  i=0
  while [ $i -lt "$RUNS" ]; do
    S=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    E=$(date +%s%N)
    T=$(( (E - S) / 1000 ))
    if [ -z "$BEST" ] || [ $T -lt $BEST ]; then BEST=$T; fi
    i=$((i + 1))
  done
  printf '%-22s best of %s: %d.%03d ms\n' "$NAME" "$RUNS" $((BEST / 1000)) $((BEST % 1000))
}

run_peer "ovk TAbZipArchive" "$HARNESS" "$ARCHIVE"
run_peer "ovk items on demand" "$HARNESS" "$ARCHIVE" --on-demand
run_peer "unzip -l" unzip -l "$ARCHIVE"
run_peer "7zz l" 7zz l "$ARCHIVE"
run_peer "bsdtar -tf" bsdtar -tf "$ARCHIVE"

# Testing every item: the per-item cost of reading local headers and data.
UNZIP_CLI="$BUILD/cli/ovk-unzip"
if [ -x "$UNZIP_CLI" ]; then
  run_peer "ovk-unzip -l" "$UNZIP_CLI" -l "$ARCHIVE"
  run_peer "ovk-unzip -tq" "$UNZIP_CLI" -tq "$ARCHIVE"
  run_peer "unzip -tq" unzip -tq "$ARCHIVE"
  if [ -x /usr/bin/time ]; then
    for T in "$UNZIP_CLI" unzip; do
      for M in -l -tq; do
        /usr/bin/time -f "$T $M: %e s, peak RSS %M KiB" "$T" $M "$ARCHIVE" >/dev/null
      done
    done
  fi
else
  echo "ovk-unzip -tq: build $UNZIP_CLI for the test rows"
fi

# Memory against the number of entries (peak resident set of one load).
for N in $((ENTRIES / 4)) $((ENTRIES / 2)) "$ENTRIES"; do
  python3 - "$WORK/m.zip" "$N" <<'PY'
import sys, zipfile
path, n = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    for i in range(n):
        z.writestr("dir%03d/sub%02d/file%06d.txt" % (i // 1000, (i // 100) % 10, i), b"x")
PY
  printf '%8d entries: ' "$N"
  "$HARNESS" "$WORK/m.zip"
  printf '%8d entries: ' "$N"
  "$HARNESS" "$WORK/m.zip" --on-demand
done
