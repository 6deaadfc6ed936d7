# Sourced by the desktop scripts.
#
# start_xvfb <work folder> [Xvfb arguments...]
#   Starts an X server with no screen on a display it picks itself (it writes
#   the number to <work folder>/display, its output to <work folder>/xvfb.log),
#   sets xvfb_pid and exports DISPLAY. Status 1 when the server has not started
#   within ten seconds.
start_xvfb() {
  local work=$1
  shift
  Xvfb -displayfd 3 "$@" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
  done
  [[ -s "$work/display" ]] || return 1
  export DISPLAY=":$(head -n1 "$work/display")"
}
