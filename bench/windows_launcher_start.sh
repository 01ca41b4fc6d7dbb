#!/usr/bin/env bash
# Warm start of the Windows launcher under Wine: the time from starting
# ovk-launcher.exe (32-bit, or the 64-bit build where that is the one made) on a disc in a CD-ROM drive to its window on the
# screen (an X window with the title from config.ini, watched from outside
# with xdotool every 10 ms), and the time of the headless mode's --help (the
# program's start and end without a window). Wine's server and services are
# up before the first timed run (warm); the first, cold run is shown apart.
#
#   bench/windows_launcher_start.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR: a cross build with ovk-launcher.exe, ovk-stub-viewer.exe and
# ovk-win-driver.exe built (default build-win32, else build-win64;
# scripts/test-windows-launcher builds them); a 64-bit build runs in a 64-bit
# Wine prefix. RUNS: timed runs (default 10). Runs under its own
# Xvfb display; the Wine prefix is <BUILD_DIR>/wine-gui (scripts/wine-gui-env).
# The goal: under 0.5 s to the window, warm. Also prints the size of the
# stripped executable (goal: under 1 MiB).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != --inside-display ]; then
  default=$top/build-win32
  [ -f "$default/launcher/win32/ovk-launcher.exe" ] || [ ! -d "$top/build-win64" ] || default=$top/build-win64
  build=$(cd "${1:-$default}" && pwd)
  runs=${2:-10}
  for tool in wineserver xvfb-run xauth xdotool zip python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "windows_launcher_start: missing $tool" >&2; exit 1; }
  done
  for f in launcher/win32/ovk-launcher.exe launcher/win32/ovk-stub-viewer.exe launcher/win32/ovk-win-driver.exe; do
    [ -f "$build/$f" ] || { echo "windows_launcher_start: build $f first (scripts/test-windows-launcher)" >&2; exit 1; }
  done
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside-display "$build" "$runs"
fi

build=$2
runs=$3
exe="$build/launcher/win32/ovk-launcher.exe"
wine_arch=win32
if od -A n -t x1 -j "$(( $(od -A n -t u4 -j 60 -N 4 "$exe") + 24 ))" -N 2 "$exe" | grep -q '0b 02'; then
  wine_arch=win64   # PE32+ optional header
fi
. "$top/scripts/wine-gui-env" "$build/wine-gui" "$wine_arch"
wineserver -k >/dev/null 2>&1 || true
wineserver -w
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# A disc: config.ini with the title the window is found by, the run-time
# archive (its content does not matter here).
disc="$build/bench-launcher-disc"
rm -rf "$disc"
mkdir -p "$disc/ebook/Documents"
title="시작 시간"
printf '[Settings]\r\ntitle=%s\r\n' "$title" > "$disc/config.ini"
cp "$build/launcher/win32/ovk-stub-viewer.exe" "$disc/main.exe"
(cd "$disc" && zip -q ebook/ebookRun.ovk main.exe)
wine_map_drive d "$disc" cdrom
wineserver -k >/dev/null 2>&1 || true
wineserver -w

now() { date +%s.%N; }
elapsed() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$1" "$2"; }

# One start: seconds to the window, then the window is closed.
start_once() {
  local t0 t1 pid
  t0=$(now)
  (cd "$disc" && exec env "${wine_locale_env[@]}" wine "$exe") >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do
    sleep 0.01
    kill -0 "$pid" 2>/dev/null || { echo "windows_launcher_start: the launcher ended early" >&2; exit 1; }
  done
  t1=$(now)
  wine "$build/launcher/win32/ovk-win-driver.exe" close >/dev/null 2>&1
  wait "$pid" || true
  elapsed "$t0" "$t1"
}

help_once() {
  local t0 t1
  t0=$(now)
  wine "$exe" --help >/dev/null 2>&1
  t1=$(now)
  elapsed "$t0" "$t1"
}

summary() {
  python3 -c '
import statistics, sys
v = sorted(float(x) for x in sys.argv[2:])
print(f"{sys.argv[1]:<28} runs {len(v):3d}  min {v[0]:.3f} s  median {statistics.median(v):.3f} s  max {v[-1]:.3f} s")
' "$@"
}

cold=$(start_once)
echo "first start after the server (cold)   $cold s"
window=()
for i in $(seq "$runs"); do window+=("$(start_once)"); done
headless=()
for i in $(seq "$runs"); do headless+=("$(help_once)"); done
summary "start to window (warm)" "${window[@]}"
summary "headless --help (warm)" "${headless[@]}"
size=$(stat -c %s "$exe")
echo "ovk-launcher.exe: $size bytes ($(python3 -c "print(f'{$size / 1048576:.2f}')") MiB), stripped, static"
