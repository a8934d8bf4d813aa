# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts: one line per step, what the step prints goes to a log that is shown
# when the step fails.

# The log without the build's progress lines: what a failed build said.
without_progress() {
  grep -v -E '^\[ *[0-9]+(%\]|/[0-9]+\])' "$1" || true
}

# step LOG TEXT COMMAND...: says TEXT, runs COMMAND with its output in LOG; on failure shows the
# log and ends the script.
step() {
  local log=$1 text=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  echo "$text... (output in $log)"
  if ! "$@" >"$log" 2>&1; then
    echo "$text failed ($log):"
    without_progress "$log"
    exit 1
  fi
}

# configure LOG CMAKE-ARGS...: a configure step; CMake's warnings are shown all the same, its
# status lines (such as "Could NOT find XKB", which Qt's own search prints) stay in the log.
configure() {
  local log=$1
  shift
  step "$log" configuring cmake "$@"
  grep -A12 -E '^CMake (Warning|Deprecation Warning|Error)' "$log" || true
}
