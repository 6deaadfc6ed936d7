#!/usr/bin/env bash
# Runs a command on an X server of its own with no screen and a window
# manager, for tests of what only a window manager does (a window minimised
# and restored). The command gets DISPLAY and SDL's X11 video driver; its
# status is this script's.
#
#   with-window-manager.sh <kv_xtool> <command> [arguments...]
#
# Skipped (status 77) where the X server or the window manager is missing,
# except in CI (CI set and not "false"), where that is a failure. A skip
# leaves no GoogleTest report: when the command names one
# (--gtest_output=xml:<file>), the reason goes to <file>.skipped, where
# scripts/test-report reads it.
set -uo pipefail
source "$(dirname "$0")/xvfb.sh"
xtool=$1
shift

report=""
for arg in "$@"; do
  [[ $arg == --gtest_output=xml:* ]] && report=${arg#--gtest_output=xml:}
done
# What an earlier run left there is not this run's.
[[ -n "$report" ]] && rm -f "$report" "$report.skipped"

skip() {
  echo "with-window-manager: $*"
  if [[ -n "$report" ]]; then
    mkdir -p "$(dirname "$report")"
    echo "with-window-manager: $*" >"$report.skipped"
  fi
  [[ -n "${CI:-}" && "${CI}" != "false" ]] && exit 1
  exit 77
}
missing=()
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
((${#missing[@]} == 0)) || skip "${missing[*]} not installed (scripts/setup installs them)"

work=$(mktemp -d)
xvfb_pid="" wm_pid=""
cleanup() {
  for pid in $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work" -screen 0 1024x768x24 || skip "the X server did not start: $(cat "$work/xvfb.log")"

# A window manager of its own settings, which reads nothing of the user's;
# a request made before it manages the screen would go unanswered.
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home" openbox --sm-disable >"$work/wm.log" 2>&1 &
wm_pid=$!
if ! "$xtool" wait-wm 10; then
  echo "with-window-manager: the window manager did not start"
  sed 's/^/  openbox: /' "$work/wm.log"
  exit 1
fi

SDL_VIDEODRIVER=x11 "$@"
