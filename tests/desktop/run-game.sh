#!/usr/bin/env bash
# Plays the game as a person starts and ends it, on an X server with no
# screen: the launcher shows, its start button starts the game, the main
# window shows the loading screen and then the demo, and closing the window
# ends the program with status 0 and a written "config.cfg".
#
#   run-game.sh <kirvalest> <demo folder> <kv_xtool> <screenshot folder>
#
# Skipped (status 77) where the X server or the tools are missing, except in
# CI, where that is a failure.
set -uo pipefail
source "$(dirname "$0")/xvfb.sh"
game=$1 demo=$2 xtool=$3 shots=$4

skip() {
  echo "desktop run: $*"
  [[ -n "${CI:-}" && "${CI}" != "false" ]] && exit 1
  exit 77
}
missing=()
for tool in Xvfb xdotool xwd convert; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
((${#missing[@]} == 0)) || skip "${missing[*]} not installed (scripts/setup installs them)"

work=$(mktemp -d)
xvfb_pid="" game_pid="" watch_pid=""
cleanup() {
  for pid in $watch_pid $game_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "desktop run: $*"
  [[ -s "$work/game.log" ]] && sed 's/^/  game: /' "$work/game.log"
  exit 1
}

# The server picks a free display and writes its number; it keeps its screen
# in a file that the watch below reads.
mkdir -p "$work/screen" "$work/runtime" "$shots"
start_xvfb "$work" -screen 0 1024x768x24 -fbdir "$work/screen" ||
  skip "the X server did not start: $(cat "$work/xvfb.log")"

cp -r "$demo" "$work/game"
rm -f "$work/game/config.cfg"
(
  cd "$work/game" &&
    exec env -u SDL_VIDEODRIVER XDG_RUNTIME_DIR="$work/runtime" ALSOFT_DRIVERS=null "$game"
) >"$work/game.log" 2>&1 &
game_pid=$!

# The game's visible windows, one id a line.
windows() { xdotool search --onlyvisible --name '.' 2>/dev/null; }
size_of() { xdotool getwindowgeometry "$1" 2>/dev/null | sed -n 's/.*Geometry: //p'; }
running() { kill -0 "$game_pid" 2>/dev/null; }

# A sanitized build on a loaded machine can take a minute or more to its
# first window: the wait is by the clock, not by a count of looks.
launcher=""
deadline=$((SECONDS + 180))
while ((SECONDS < deadline)); do
  launcher=$(windows | head -n1)
  [[ -n "$launcher" ]] && break
  running || fail "the game ended before the launcher showed"
  sleep 0.1
done
[[ -n "$launcher" ]] || fail "no launcher window after 180 s"
# The dialog draws its first frames.
lit=0
for _ in $(seq 120); do
  if xwd -silent -id "$launcher" 2>/dev/null | convert xwd:- "$shots/desktop_launcher.png" 2>/dev/null; then
    lit=$(convert "$shots/desktop_launcher.png" -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:)
    ((lit > 1000)) && break
  fi
  running || fail "the game ended while the launcher showed"
  sleep 0.25
done
((lit > 1000)) || fail "the launcher window stayed empty"

# Everything new on the screen from here on, outside the launcher, is the
# game's main window.
read -r left top < <(xdotool getwindowgeometry "$launcher" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
read -r width height < <(size_of "$launcher" | tr 'x' ' ')
"$xtool" watch "$work/screen/Xvfb_screen0" 60 "$work/first.xwd" "$left" "$top" "$width" "$height" &
watch_pid=$!
# The watch has taken the screen as it was before the key.
for _ in $(seq 200); do
  [[ -e "$work/first.xwd.ready" ]] && break
  kill -0 "$watch_pid" 2>/dev/null || fail "the screen watch ended before it began"
  sleep 0.05
done
[[ -e "$work/first.xwd.ready" ]] || fail "the screen watch did not begin in 10 s"

# Enter presses "Запустить игру", the button that has the focus.
xdotool windowfocus --sync "$launcher" key Return

# The main window's client area has the configured size, 640 × 480 by default.
main=""
for _ in $(seq 600); do
  for w in $(windows); do
    [[ "$(size_of "$w")" == "640x480" ]] && main=$w
  done
  [[ -n "$main" ]] && break
  running || fail "the game ended before its window showed"
  sleep 0.1
done
[[ -n "$main" ]] || fail "no main window"

# The loading screen came up in it.
wait "$watch_pid" || fail "nothing was drawn in the main window"
watch_pid=""
convert xwd:"$work/first.xwd" -crop 640x480+0+0 "$shots/desktop_loading.png" || fail "no picture of the window"

# The intro video plays, then the main menu comes: the main menu over the
# demo's showcase model, at 640 x 480: five buttons, the first highlighted
# green and the others blue, each with its label, the title above them and the
# showcase's wood to their left. ("count WxH+X+Y condition" counts the pixels
# that meet the condition.) Pictures are taken until one shows all of it, for
# at most 90 s.
count() {
  convert "$shots/desktop_game.png" -crop "$1" +repage -fx "$2" -format '%[fx:int(mean*w*h+0.5)]' info:
}
blue='b>0.5&&r<0.3&&g<0.45' green='g>0.5&&r<0.35&&b<0.35' bright='r>0.7&&g>0.7&&b>0.7'
wood='r>0.45&&g>0.2&&g<0.65&&b<0.4&&r>g'
# Why the picture is not the main menu yet; nothing when it is.
menu_missing() {
  xwd -silent -id "$main" | convert xwd:- "$shots/desktop_game.png" || { echo "no picture of the demo"; return; }
  local top colour
  for top in 163 203 243 283 323; do
    colour=$blue
    ((top == 163)) && colour=$green
    (($(count 120x26+259+$((top + 2)) "$colour") > 1500)) || { echo "no menu button at y $top"; return; }
    (($(count 100x18+268+$((top + 6)) "$bright") > 10)) || { echo "the menu button at y $top has no label"; return; }
  done
  (($(count 160x20+270+118 "$bright") > 20)) || { echo "no menu title"; return; }
  (($(count 220x130+40+180 "$wood") > 1500)) || { echo "the showcase model is not shown beside the menu"; return; }
}
deadline=$((SECONDS + 90))
while :; do
  running || fail "the game ended by itself"
  missing=$(menu_missing)
  [[ -z "$missing" ]] && break
  ((SECONDS < deadline)) || fail "$missing (after 90 s)"
  sleep 0.5
done

"$xtool" close "$main" || fail "could not ask the window to close"
status=""
for _ in $(seq 300); do
  if ! running; then
    wait "$game_pid"
    status=$?
    game_pid=""
    break
  fi
  sleep 0.1
done
[[ -n "$status" ]] || fail "the game did not end after the close request"
((status == 0)) || fail "the game ended with status $status"
[[ -f "$work/game/config.cfg" ]] || fail "config.cfg was not written"
echo "desktop run: launcher, loading screen and the demo main menu shown; closed with status 0"
