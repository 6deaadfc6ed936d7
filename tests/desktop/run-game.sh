#!/usr/bin/env bash
# Plays the game as a person starts and ends it, on an X server with no
# screen: the launcher shows, its start button starts the game, the main
# window shows the loading screen, the intro and the main menu; "Играть"
# and a new profile start level 1, a key ends its intro shots and play begins with the HUD
# shown; closing the window ends the program with status 0 and a written
# "config.cfg". The game runs with KIRVALEST_TRACE=data: a file the game needs
# that it does not find or cannot read (a model, a texture or a sound that a
# stand-in replaces) fails the run, named.
#
#   run-game.sh <kirvalest> <demo folder> <kv_xtool> <screenshot folder>
#       the built game, started in a copy of the demo folder (desktop_run),
#       where a careless player left pipes in the places of the best times
#       and of the new profile's car file: neither holds the game up, and
#       both stay pipes. Before the close the game's files may not grow past
#       0 bytes (prlimit): the close ends the game all the same, with status
#       0, writing nothing and leaving no temporary file;
#   run-game.sh --readme <source folder> <kv_xtool> <screenshot folder>
#       the README's first command as a new user runs it: scripts/run in a
#       clean copy of the source folder's tracked files (as they stand, so a
#       change not yet committed is in it; no build folder, no generated demo
#       file), which builds the game and starts it in the copy's demo folder;
#       that folder must then hold exactly the tracked files and the build's
#       list of generated ones.
#
# The game and everything scripts/run starts run in a process group of their
# own: a run that fails or is stopped ends the whole group before its folder
# is removed.
#
# A failure names the step that did not happen. Skipped (status 77) where the
# X server or the tools are missing, or (--readme) where the source folder is
# not a git checkout git will read, except in CI, where that is a failure.
set -uo pipefail
source "$(dirname "$0")/xvfb.sh"
source "$(dirname "$0")/pictures.sh"
readme=false prefix=desktop
if [[ "$1" == "--readme" ]]; then
  readme=true prefix=readme
  source_dir=$2
  shift 2
else
  game=$1 demo=$2
  shift 2
fi
xtool=$1 shots=$2

skip() {
  echo "$prefix run: $*"
  [[ -n "${CI:-}" && "${CI}" != "false" ]] && exit 1
  exit 77
}
tools=(Xvfb xdotool xwd convert setsid)
$readme && tools+=(git tar)
$readme || tools+=(mkfifo prlimit)
missing=()
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
((${#missing[@]} == 0)) || skip "${missing[*]} not installed (scripts/setup installs them)"

work=$(mktemp -d)
xvfb_pid="" game_pid="" watch_pid="" group=""
# Ends the game's process group (scripts/run and all it started: cmake,
# ninja, the compilers, the game), the last ones by force after 10 s.
end_group() {
  [[ -n "$group" ]] || return 0
  kill -TERM -- "-$group" 2>/dev/null
  for _ in $(seq 100); do
    kill -0 -- "-$group" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$group" 2>/dev/null
  sleep 0.2
}
cleanup() {
  end_group
  for pid in $watch_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Stopped: the clean-up above runs all the same.
trap 'exit 130' INT
trap 'exit 143' TERM HUP
step="the start"
# The data trace's lines of the files the game needs and did not find or
# could not read, and of a level file it refused; each names the file.
not_found() {
  grep -a -E '^kirvalest data: .*(: needed file not |level refused)' "$work/game.log" 2>/dev/null
}
# The failure of the first such line: the file named, and how many more.
missing_file() {
  local count
  count=$(wc -l <<<"$1")
  echo "the game did not find or could not read a file it needs: $(head -n 1 <<<"$1" | sed 's/^kirvalest data: //')$( ((count > 1)) && echo " (and $((count - 1)) more)")"
}
hung=false
fail() {
  echo "$prefix run: $step: $*"
  if [[ -s "$work/game.log" ]]; then
    not_found | head -n 10 | sed 's/^/  /'
    tail -n 60 "$work/game.log" | sed 's/^/  game: /'
  fi
  # A step that timed out (stuck): the game, if it still runs, shows where
  # it waits.
  if $hung && [[ -n "$game_pid" ]] && kill -0 "$game_pid" 2>/dev/null && command -v gdb >/dev/null; then
    echo "$prefix run: the game's threads:"
    gdb -p "$game_pid" -batch -ex "thread apply all bt 16" 2>/dev/null | grep -E '^(#|Thread)' | sed 's/^/  /'
  fi
  exit 1
}
stuck() {
  hung=true
  fail "$@"
}

# The server picks a free display and writes its number; it keeps its screen
# in a file that the watch below reads.
mkdir -p "$work/screen" "$work/runtime" "$shots"
start_xvfb "$work" -screen 0 1024x768x24 -fbdir "$work/screen" ||
  skip "the X server did not start: $(cat "$work/xvfb.log")"

game_env=(env -u SDL_VIDEODRIVER XDG_RUNTIME_DIR="$work/runtime" ALSOFT_DRIVERS=null KIRVALEST_TRACE=data)
if $readme; then
  # The tracked files as they stand in the working tree (a clone of the
  # commit, with the working tree's changes to them): no build folder, no
  # generated demo file. Read-only: git takes no lock and writes nothing.
  step="the clean copy"
  mkdir "$work/tree"
  git -C "$source_dir" ls-files -z >"$work/tracked" 2>"$work/git.log" ||
    skip "$source_dir is not a git checkout git will read: $(head -n 3 "$work/git.log" | tr '\n' ' ' | sed 's/ *$//')"
  tar -C "$source_dir" --null -T "$work/tracked" --ignore-failed-read -cf - 2>"$work/tar.log" |
    tar -x -C "$work/tree" || fail "the copy failed: $(cat "$work/tar.log")"
  (cd "$work/tree" && find demo -type f | sort) >"$work/demo-tracked"
  game_dir=$work/tree/demo
  # A session of its own (setsid does not fork here: a background job of a
  # script leads no process group), so its process group is its pid.
  (
    cd "$work/tree" && exec setsid "${game_env[@]}" scripts/run
  ) >"$work/game.log" 2>&1 &
  game_pid=$! group=$!
  # scripts/run installs what is missing, builds and then becomes the game.
  step="scripts/run's build"
  built="$work/tree/build/src/App/kirvalest"
  deadline=$((SECONDS + 2700))
  until [[ "$(readlink "/proc/$game_pid/exe" 2>/dev/null)" == "$built" ]]; do
    kill -0 "$game_pid" 2>/dev/null || { wait "$game_pid"; fail "scripts/run ended with status $? before the game started"; }
    ((SECONDS < deadline)) || fail "the game had not started after 45 minutes"
    sleep 1
  done
  echo "$prefix run: scripts/run built the game and started it"
else
  cp -r "$demo" "$work/game"
  rm -f "$work/game/config.cfg"
  game_dir=$work/game
  mkdir -p "$game_dir/Data/Saves"
  mkfifo "$game_dir/Data/scores.dat" "$game_dir/Data/Saves/save0.car" || fail "no pipes could be made"
  cp "$game_dir/Actions.cfg" "$work/Actions.cfg"
  (
    cd "$game_dir" && exec setsid "${game_env[@]}" "$game"
  ) >"$work/game.log" 2>&1 &
  game_pid=$! group=$!
fi

# The game's visible windows, one id a line.
windows() { xdotool search --onlyvisible --name '.' 2>/dev/null; }
size_of() { xdotool getwindowgeometry "$1" 2>/dev/null | sed -n 's/.*Geometry: //p'; }
running() { kill -0 "$game_pid" 2>/dev/null; }

# A sanitized build on a loaded machine can take a minute or more to its
# first window: the wait is by the clock, not by a count of looks.
step="the launcher"
launcher=""
deadline=$((SECONDS + 180))
while ((SECONDS < deadline)); do
  launcher=$(windows | head -n1)
  [[ -n "$launcher" ]] && break
  running || fail "the game ended before the launcher showed"
  sleep 0.1
done
[[ -n "$launcher" ]] || stuck "no launcher window after 180 s"
# The dialog draws its first frames.
lit=0
deadline=$((SECONDS + 120))
while ((SECONDS < deadline)); do
  if xwd -silent -id "$launcher" 2>/dev/null | convert xwd:- "$shots/${prefix}_launcher.png" 2>/dev/null; then
    lit=$(convert "$shots/${prefix}_launcher.png" -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:)
    ((lit > 1000)) && break
  fi
  running || fail "the game ended while the launcher showed"
  sleep 0.25
done
((lit > 1000)) || fail "the launcher window stayed empty"

# Everything new on the screen from here on, outside the launcher, is the
# game's main window.
step="the loading screen"
read -r left top < <(xdotool getwindowgeometry "$launcher" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
read -r width height < <(size_of "$launcher" | tr 'x' ' ')
"$xtool" watch "$work/screen/Xvfb_screen0" 180 "$work/first.xwd" "$left" "$top" "$width" "$height" &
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
deadline=$((SECONDS + 180))
while ((SECONDS < deadline)); do
  for w in $(windows); do
    [[ "$(size_of "$w")" == "640x480" ]] && main=$w
  done
  [[ -n "$main" ]] && break
  running || fail "the game ended before its window showed"
  sleep 0.1
done
[[ -n "$main" ]] || stuck "no main window"

# The loading screen came up in it.
wait "$watch_pid" || fail "nothing was drawn in the main window"
watch_pid=""
convert xwd:"$work/first.xwd" -crop 640x480+0+0 "$shots/${prefix}_loading.png" || fail "no picture of the window"

# Pictures of the window, and the pixels of a rectangle that meet a
# condition ("count <picture> WxH+X+Y condition").
picture() { xwd -silent -id "$main" 2>/dev/null | convert xwd:- "$shots/${prefix}_$1.png" 2>/dev/null; }
count() { count_in "$shots/${prefix}_$1.png" "$2" "$3"; }
# Waits, while the game runs, until the check prints nothing; its last words
# fail the step after the given seconds. An action may run before each look.
wait_for() {
  local seconds=$1 check=$2 action=${3:-} missing
  local deadline=$((SECONDS + seconds))
  while :; do
    running || fail "the game ended by itself"
    # A file that was not found ends the run at once.
    missing=$(not_found) && fail "$(missing_file "$missing")"
    [[ -n "$action" ]] && $action
    missing=$($check)
    [[ -z "$missing" ]] && return 0
    ((SECONDS < deadline)) || stuck "$missing (after $seconds s)"
    sleep 0.5
  done
}

# The intro video plays, then the main menu comes: the main menu over the
# demo's showcase model, at 640 x 480: five buttons, the first highlighted
# green and the others blue, each with its label, the title above them and the
# showcase's wood to their left.
step="the intro and the main menu"
blue='b>0.5&&r<0.3&&g<0.45' green='g>0.5&&r<0.35&&b<0.35' bright='r>0.7&&g>0.7&&b>0.7'
wood='r>0.45&&g>0.2&&g<0.65&&b<0.4&&r>g'
menu_missing() {
  picture game || { echo "no picture of the demo"; return; }
  local top colour
  for top in 163 203 243 283 323; do
    colour=$blue
    ((top == 163)) && colour=$green
    (($(count game 120x26+259+$((top + 2)) "$colour") > 1500)) || { echo "no menu button at y $top"; return; }
    (($(count game 100x18+268+$((top + 6)) "$bright") > 10)) || { echo "the menu button at y $top has no label"; return; }
  done
  (($(count game 160x20+270+118 "$bright") > 20)) || { echo "no menu title"; return; }
  (($(count game 220x130+40+180 "$wood") > 1500)) || { echo "the showcase model is not shown beside the menu"; return; }
}
wait_for 90 menu_missing

# Enter presses "Играть", the highlighted button. With no profile yet the
# profile screen comes: a name typed and Enter create one, and level 1 loads;
# its intro shots play between two black bars, with the level between them
# (intro_lacks, pictures.sh).
step="level 1"
# The game reads the keys once a frame: a key is held for a moment, longer
# than a frame of a sanitized build on a loaded machine, shorter than the
# keyboard's repeat delay.
press() {
  xdotool windowfocus --sync "$main" keydown "$1"
  sleep 0.3
  xdotool keyup "$1"
}
# Enter again while the main menu still shows, a few seconds after the last
# one: a slow frame can still miss a key.
last_enter=-100 last_name=-100
profile_saved() { [[ -n "$(find "$game_dir" -ipath '*/saves/save0.sav' -size +0 2>/dev/null)" ]]; }
start_level() {
  picture level || return 0
  if (($(count level 120x26+259+165 "$green") > 1500)); then
    ((SECONDS - last_enter >= 5)) || return 0
    press Return
    last_enter=$SECONDS
  elif ! profile_saved && ((SECONDS - last_enter >= 2 && SECONDS - last_name >= 5)); then
    local key
    for key in p i l o t Return; do press "$key"; done
    last_name=$SECONDS
  fi
}
intro_missing() {
  # The profile screen is black above and below its panel too.
  profile_saved || { echo "no profile was created"; return; }
  picture level || { echo "no picture of the level"; return; }
  intro_lacks "$shots/${prefix}_level.png"
}
wait_for 180 intro_missing start_level

# The last intro shot waits for a key; a key pressed during an earlier shot
# is spent when that shot ends, so the key goes again, as a player's would.
# Play has begun when the HUD shows (hud_lacks, pictures.sh).
step="play"
press_space() { press space; }
hud_missing() {
  picture play || { echo "no picture of the level"; return; }
  hud_lacks "$shots/${prefix}_play.png"
}
wait_for 120 hud_missing press_space

# Every file of the level was found.
step="the level's files"
missing=$(not_found) && fail "$(missing_file "$missing")"

step="the close"
# No file of the game's may grow from here on: every write the close makes
# fails, as on a full disk.
$readme || prlimit --pid "$game_pid" --fsize=0 || fail "could not limit the game's file size"
"$xtool" close "$main" || fail "could not ask the window to close"
status=""
deadline=$((SECONDS + 120))
while ((SECONDS < deadline)); do
  if ! running; then
    wait "$game_pid"
    status=$?
    game_pid=""
    break
  fi
  sleep 0.1
done
[[ -n "$status" ]] || stuck "the game did not end after the close request"
((status == 0)) || fail "the game ended with status $status"
if $readme; then
  [[ -f "$game_dir/config.cfg" ]] || fail "config.cfg was not written"
else
  # Nothing could be written: no settings, the bindings as they were, no
  # temporary file; the pipes are left as pipes.
  [[ ! -e "$game_dir/config.cfg" ]] || fail "config.cfg was written past the size limit"
  cmp -s "$work/Actions.cfg" "$game_dir/Actions.cfg" || fail "Actions.cfg changed past the size limit"
  left=$(find "$game_dir" -name '*.tmp' -o -name '*.new')
  [[ -z "$left" ]] || fail "temporary files were left: $left"
  [[ -p "$game_dir/Data/scores.dat" ]] || fail "the pipe in the place of the best times is gone"
  [[ -n "$(find "$game_dir/Data/Saves" -name 'save0.car*' -type p)" ]] || fail "the pipe in the place of the car file is gone"
fi

if $readme; then
  # What scripts/run left in the demo folder: the tracked files and the
  # generated ones, no more, no fewer (the game wrote config.cfg and the
  # profile's save).
  step="the demo folder"
  sort -u "$work/demo-tracked" "$work/tree/build/demo_files.txt" >"$work/expected"
  (cd "$work/tree" && find demo -type f ! -path demo/config.cfg ! -ipath 'demo/data/saves/*' | sort) >"$work/found"
  if ! diff "$work/expected" "$work/found" >"$work/difference"; then
    fail "the demo folder differs from the tracked and generated files (< missing, > not expected):
$(grep '^[<>]' "$work/difference")"
  fi
fi
if $readme; then
  echo "$prefix run: launcher, loading screen, main menu, level 1 and its HUD shown; closed with status 0"
else
  echo "$prefix run: launcher, loading screen, main menu, level 1 and its HUD shown past two pipes; closed under a 0-byte size limit with status 0, nothing written"
fi
