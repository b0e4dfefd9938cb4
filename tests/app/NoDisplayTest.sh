#!/usr/bin/env bash
# Started where no window can be opened, the program says so in one line on
# stderr and exits 1 instead of aborting. Usage: NoDisplayTest.sh PROGRAM
set -u
program=$1
failures=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# Each row: a description, then the display variables to set (none: both unset).
check() {
  local what=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=/nonexistent "$@" "$program" >"$out" 2>"$err"
  local status=$?
  local lines
  lines=$(wc -l <"$err")
  if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ] || [ -s "$out" ] || ! grep -q 'graphical session' "$err"; then
    echo "FAIL: $what: exit $status, $lines line(s) on stderr:" >&2
    cat "$err" >&2
    failures=$((failures + 1))
  else
    echo "ok: $what: $(cat "$err")"
  fi
}

check "no display variables"
check "an X display nobody serves" DISPLAY=:4711
check "a Wayland socket that is not there" WAYLAND_DISPLAY=wayland-4711
check "X named as the platform without DISPLAY" QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=wayland-0
exit "$failures"
