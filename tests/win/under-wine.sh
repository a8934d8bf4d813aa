#!/usr/bin/env bash
# Inside the private /dev namespace (private-dev.sh): a throw-away Wine prefix whose COM1, COM2
# and COM12 are pseudo-terminals that PtyHost plays, the backend's tests, then the whole
# program on Xvfb (program-under-wine.sh).
# Usage: under-wine.sh BUILD_DIR WORK_DIR (WORK_DIR holds PtyHost and ModemLines.so)
set -euo pipefail
build=$(realpath "$1")
work=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
pids=()
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

"$work/PtyHost" "$work" 3 "$work/ptyhost.port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/ptyhost.port" ] && break; sleep 0.05; done
export TOLVANI_PTYHOST_PORT=$(cat "$work/ptyhost.port")
export TOLVANI_TEST_PORT1=COM1 TOLVANI_TEST_PORT2=COM2 TOLVANI_TEST_PORT3=COM12

# Xvfb picks a free display and writes its number once it takes clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# Modem lines for the ptys, so that WaitCommEvent works on them as on a real port.
export LD_PRELOAD=$work/ModemLines.so
wineboot -i >"$work/wineboot.log" 2>&1
for mapping in COM1=pty1 COM2=pty2 COM12=pty3; do
  wine reg add 'HKLM\Software\Wine\Ports' /v "${mapping%=*}" /d "$work/${mapping#*=}" /f \
    >/dev/null 2>&1
done
# Wine reads the mapping when it starts again.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
failed=0
for test in Dcb_test WinPortList_test WinSerialDevice_test WinModemLines_test WinComPort_test \
  WinFileWriter_test; do
  echo "== $test (under Wine)"
  status=0
  wine "$build/$test.exe" --gtest_brief=1 ${TOLVANI_WIN_GTEST_FILTER:+--gtest_filter="$TOLVANI_WIN_GTEST_FILTER"} \
    >"$work/$test.log" 2>&1 || status=$?
  tr -d '\r' <"$work/$test.log" | grep -v '^Running main()'
  [ "$status" -eq 0 ] || failed=1
done
[ "$failed" -eq 0 ] || { echo "FAIL: the backend's tests under Wine"; exit 1; }
if [ -z "${TOLVANI_WIN_NO_PROGRAM:-}" ]; then
  "$here/program-under-wine.sh" "$build/Tolvani.exe" "$work"
fi
