#!/usr/bin/env bash
# What the launcher adds to extracting the disc's run-time archive: the time
# from the run button (ovk-launcher --disc DIR --run) to the start of the
# viewer, against the engine extracting the same archive alone
# (launcher_extract_bench: the same unzipper settings and password, nothing
# else). Goal: the launcher adds under 10%.
#
#   bench/launcher_overhead.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build-bench) is a Release build; the script builds
# ovk-launcher and launcher_extract_bench there. It needs the build's default
# archive password (the one the sample disc is made with).
#
# The large sample disc is made in a temporary folder: the sample disc of
# examples/ whose run-time archive also carries a payload of files already on
# this machine (documentation from /usr/share/doc and files from /usr/lib,
# taken in sorted path order up to a size budget, so that one machine always
# gives the same payload), and whose viewer ebook.exe is a stub that exits at
# once. The archive is made by examples/make_sample_disc.cmake, as the build
# makes the sample disc: the password never appears on this script's command
# lines or output.
#
# Three measurements, each a whole process, run side by side in every round
# (in turn, each round starting with the next one, so that a slow spell of
# the machine hits all of them):
#   engine     launcher_extract_bench ARCHIVE DIR into an absent folder
#   launcher   ovk-launcher --disc DISC --run with no run folder yet
#   again      the same with the run folder of the previous run still there
#              (the launcher empties it first: a second start of a title)
# Page-cache writeback is settled with sync before each run (not timed).
# Uses hyperfine when it is installed (it runs each measurement's RUNS in a
# row), else a loop timed with date +%s%N; both report the best and the
# median wall time of RUNS and the processor time. The goal is decided on the
# best wall times; the exit code is 1 when it is missed.
#
# Environment: PAYLOAD_MB (payload budget, default 160), BENCH_DIR (work
# folder, default a new temporary one, removed at the end unless given).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$top/build-bench}
RUNS=${2:-7}
PAYLOAD_MB=${PAYLOAD_MB:-160}
case $BUILD in /*) ;; *) BUILD=$PWD/$BUILD ;; esac

for tool in cmake zip unzip python3; do
  command -v "$tool" >/dev/null || { echo "launcher_overhead: $tool is not installed" >&2; exit 2; }
done
[ -f "$BUILD/CMakeCache.txt" ] || {
  echo "launcher_overhead: configure $BUILD first (cmake -S $top -B $BUILD -G Ninja -DCMAKE_BUILD_TYPE=Release)" >&2
  exit 2
}
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
[ "$build_type" = Release ] || echo "launcher_overhead: note: $BUILD is a '${build_type:-default}' build, not Release" >&2
cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" --target ovk-launcher launcher_extract_bench >/dev/null

launcher=
for candidate in "$BUILD/launcher/qt/ovk-launcher" "$BUILD/launcher/ovk-launcher"; do
  if [ -x "$candidate" ]; then launcher=$candidate; break; fi
done
engine=$BUILD/bench/launcher_extract_bench
[ -n "$launcher" ] || { echo "launcher_overhead: ovk-launcher was not built" >&2; exit 2; }
[ -x "$engine" ] || { echo "launcher_overhead: launcher_extract_bench was not built" >&2; exit 2; }
password_file=$BUILD/generated/launcher/sample_password.cmake
[ -f "$password_file" ] || {
  echo "launcher_overhead: $BUILD does not use the default archive password; the disc cannot be made" >&2
  exit 2
}

if [ -n "${BENCH_DIR:-}" ]; then
  WORK=$BENCH_DIR
  mkdir -p "$WORK"
else
  WORK=$(mktemp -d /tmp/ovk-launcher-bench.XXXXXX)
  trap 'rm -rf "$WORK"' EXIT
fi
DISC=$WORK/disc
ARCHIVE=$DISC/ebook/ebookRun.ovk
# The launcher's per-user temporary folder, so that its run folder is here.
TEMP_DIR=$WORK/temp
RUN_DIR=$TEMP_DIR/ovkEBookRun
ENGINE_OUT=$WORK/engine-out

# ---- the large sample disc ----
if [ ! -f "$ARCHIVE" ]; then
  src=$WORK/src
  rm -rf "$src"
  mkdir -p "$src"
  cp -r "$top/examples/disc" "$src/disc"
  cp -r "$top/examples/runtime" "$src/runtime"
  printf '#!/bin/sh\n# Stub viewer: the benchmark ends where the viewer starts.\nexit 0\n' > "$src/runtime/ebook.exe"
  payload=$src/runtime/payload
  echo "making the payload (up to $PAYLOAD_MB MiB) in $payload" >&2
  budget=$((PAYLOAD_MB * 1024 * 1024))
  # Half documentation (compressible, many small files), half from /usr/lib
  # (libraries and data, fewer larger files).
  for part in doc lib; do
    case $part in
      doc) root=/usr/share/doc; filter=(-size +0) ;;
      lib) root=/usr/lib; filter=(-size +4k -size -8M) ;;
    esac
    find "$root" -type f -readable "${filter[@]}" -printf '%s %p\n' 2>/dev/null | LC_ALL=C sort -k2 |
      awk -v budget=$((budget / 2)) '{ if (total + $1 <= budget) { total += $1; print substr($0, index($0, " ") + 1) } }' |
      while IFS= read -r f; do
        dest=$payload/$part${f#"$root"}
        mkdir -p "${dest%/*}"
        cp "$f" "$dest"
      done
  done
  find "$payload" -exec touch -h -d '2021-03-04 05:06:08' {} +
  cmake -DSOURCE="$src" -DDEST="$DISC" -DPASSWORD_FILE="$password_file" -DZIP="$(command -v zip)" \
    -P "$top/examples/make_sample_disc.cmake"
  rm -rf "$src"
fi
totals=$(unzip -l "$ARCHIVE" | tail -n 1)
unpacked=$(awk '{print $1}' <<< "$totals")
items=$(awk '{print $2}' <<< "$totals")
printf 'disc: %s\narchive: %d items, %.1f MiB packed, %.1f MiB unpacked\n' "$DISC" "$items" \
  "$(awk -v b="$(stat -c %s "$ARCHIVE")" 'BEGIN { print b / 1048576 }')" \
  "$(awk -v b="$unpacked" 'BEGIN { print b / 1048576 }')"
echo "launcher: $launcher"

export TEMP=$TEMP_DIR
mkdir -p "$TEMP_DIR"
chmod 700 "$TEMP_DIR"
# No window and no desktop: the headless flow, and the stub viewer runs as is.
unset DISPLAY WAYLAND_DISPLAY

# ---- both sides do the same work ----
rm -rf "$RUN_DIR" "$ENGINE_OUT"
"$engine" "$ARCHIVE" "$ENGINE_OUT"
"$launcher" --disc "$DISC" --run >/dev/null || {
  echo "launcher_overhead: ovk-launcher --run failed (exit $?)" >&2
  exit 1
}
if ! diff -r "$ENGINE_OUT" "$RUN_DIR" >/dev/null; then
  echo "launcher_overhead: the launcher's run folder differs from the engine's extraction" >&2
  exit 1
fi
echo "check: the run folder equals the engine's extraction"

# ---- timing ----
# Each run gives its wall time and its processor time (user + system of the
# process and the children it waited for), both in microseconds, in
# $WORK/wall-NAME and $WORK/cpu-NAME, one run a line.
engine_cmd() { "$engine" "$ARCHIVE" "$ENGINE_OUT"; }
launcher_cmd() { "$launcher" --disc "$DISC" --run >/dev/null; }
names=(engine launcher again)
labels=("engine alone (extraction)" "launcher --run, no run folder" "launcher --run, run folder there")
for name in "${names[@]}"; do : > "$WORK/wall-$name"; : > "$WORK/cpu-$name"; done

# The children's processor time so far, in microseconds, into the variable
# named by $1: bash's times builtin (second line), run in this shell (in a
# command substitution it would see a new process with no children).
children_cpu_us() {
  times > "$WORK/times.out"
  printf -v "$1" '%s' "$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
                                  printf "%d", t * 1000000 }' "$WORK/times.out")"
}

if command -v hyperfine >/dev/null 2>&1; then
  echo "timing with hyperfine, $RUNS runs each"
  q() { printf '%q' "$1"; }
  json=$WORK/hyperfine.json
  # The "again" command's preparation leaves the previous run's folder.
  hyperfine --style basic --runs "$RUNS" --warmup 1 --export-json "$json" \
    --prepare "rm -rf $(q "$ENGINE_OUT"); sync" \
    --prepare "rm -rf $(q "$RUN_DIR"); sync" \
    --prepare "[ -d $(q "$RUN_DIR") ] || $(q "$launcher") --disc $(q "$DISC") --run >/dev/null; sync" \
    -n engine "$(q "$engine") $(q "$ARCHIVE") $(q "$ENGINE_OUT")" \
    -n launcher "$(q "$launcher") --disc $(q "$DISC") --run >/dev/null" \
    -n again "$(q "$launcher") --disc $(q "$DISC") --run >/dev/null" >/dev/null
  python3 - "$json" "$WORK" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    name, times = r["command"], r["times"]
    # Processor time per run where hyperfine gives it, else its mean.
    user, system = r.get("user", []), r.get("system", [])
    if isinstance(user, list):
        cpu = [u + s for u, s in zip(user, system)]
    else:
        cpu = [user + system]
    for kind, values in (("wall", times), ("cpu", cpu)):
        with open("%s/%s-%s" % (sys.argv[2], kind, name), "w") as f:
            f.writelines("%d\n" % (v * 1e6) for v in values)
PY
else
  echo "timing with a date +%s%N loop, $RUNS rounds (hyperfine is not installed)"
  # One untimed round warms the caches.
  rm -rf "$ENGINE_OUT" "$RUN_DIR"
  engine_cmd
  launcher_cmd
  for ((round = 0; round < RUNS; round++)); do
    # Each round starts with another measurement, so that none always
    # follows the same one.
    for ((k = 0; k < ${#names[@]}; k++)); do
      name=${names[(round + k) % ${#names[@]}]}
      case $name in
        engine) rm -rf "$ENGINE_OUT" ;;
        launcher) rm -rf "$RUN_DIR" ;;
        again) [ -d "$RUN_DIR" ] || launcher_cmd ;;
      esac
      sync
      children_cpu_us cpu_start
      start=$(date +%s%N)
      case $name in
        engine) engine_cmd ;;
        *) launcher_cmd ;;
      esac
      end=$(date +%s%N)
      children_cpu_us cpu_end
      echo $(((end - start) / 1000)) >> "$WORK/wall-$name"
      echo $((cpu_end - cpu_start)) >> "$WORK/cpu-$name"
    done
  done
fi

# "best median" in ms of a file of microseconds ("- -" when it is empty).
best_median() {
  python3 - "$1" <<'PY'
import statistics, sys
values = [float(v) for v in open(sys.argv[1]).read().split()]
print("%.1f %.1f" % (min(values) / 1000, statistics.median(values) / 1000) if values else "- -")
PY
}

declare -A best median cpu
printf '\n%-34s %10s %10s %10s\n' "" "best ms" "median ms" "cpu ms"
i=0
for name in "${names[@]}"; do
  read -r best[$name] median[$name] < <(best_median "$WORK/wall-$name")
  read -r _ cpu[$name] < <(best_median "$WORK/cpu-$name")
  printf '%-34s %10s %10s %10s\n' "${labels[$i]}" "${best[$name]}" "${median[$name]}" "${cpu[$name]}"
  i=$((i + 1))
done
echo "(wall time best and median of $RUNS; processor time median, or mean under hyperfine)"

# The goal is decided on wall time, best of the rounds: the run the rest of
# the machine disturbed least. The median and the processor-time ratio are
# shown beside it.
verdict=0
echo
for name in launcher again; do
  case $name in
    launcher) what="no run folder:" ;;
    again) what="run folder there:" ;;
  esac
  read -r ratio_best added ratio_median ratio_cpu holds < <(awk -v lm="${median[$name]}" -v em="${median[engine]}" \
    -v lb="${best[$name]}" -v eb="${best[engine]}" -v lc="${cpu[$name]}" -v ec="${cpu[engine]}" \
    'BEGIN { rb = lb / eb; printf "%.3f %+.1f%% %.3f %s %s\n", rb, (rb - 1) * 100, lm / em,
             (ec > 0 ? sprintf("%.3f", lc / ec) : "-"), (rb < 1.10 ? "holds" : "MISSED") }')
  printf 'launcher / engine, %-18s best %s (adds %s), median %s, processor time %s; goal under 10%%: %s\n' \
    "$what" "$ratio_best" "$added" "$ratio_median" "$ratio_cpu" "$holds"
  [ "$holds" = holds ] || verdict=1
done
exit $verdict
