#!/usr/bin/env bash
# The picture checks of run-game.sh (pictures.sh) on pictures made here: each
# must fail without what it claims to see. A level whose ground is missing
# shows the sky or the stand-in model between the intro's bars; the grass of
# the level where the HUD's slots should be comes within 40 of a slot's
# colour. Skipped (status 77) without ImageMagick, except in CI.
set -uo pipefail
source "$(dirname "$0")/pictures.sh"
if ! command -v convert >/dev/null; then
  echo "pictures test: convert not installed (scripts/setup installs it)"
  [[ -n "${CI:-}" && "${CI}" != "false" ]] && exit 1
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The level's grass: two close greens in a fine check, as a textured
# surface is drawn.
convert -size 2x2 'xc:rgb(40,104,36)' -fill 'rgb(52,118,46)' -draw 'point 0,0' -draw 'point 1,1' "$work/grass-tile.png"
bars=(-fill black -draw 'rectangle 0,0 639,39' -draw 'rectangle 0,440 639,479')
cross=(-fill 'rgb(240,240,240)' -draw 'rectangle 24,19 41,26' -draw 'rectangle 29,14 36,31')
slots=(-fill 'rgb(60,200,60)' -draw 'rectangle 445,440 505,470' -fill 'rgb(90,90,90)' -draw 'rectangle 510,440 570,470'
  -fill 'rgb(230,140,30)' -draw 'rectangle 575,440 635,470')
sky='xc:rgb(120,150,230)'
convert -size 640x480 "$sky" "${bars[@]}" "$work/sky.png"
convert -size 640x480 "$sky" -fill 'rgb(86,101,50)' -draw 'rectangle 100,150 540,439' "${bars[@]}" "$work/stand-in.png"
convert -size 640x480 "$sky" \( -size 640x240 tile:"$work/grass-tile.png" \) -geometry +0+240 -composite \
  "${bars[@]}" "$work/level.png"
convert -size 640x480 "$sky" "$work/no-bars.png"
convert -size 640x480 "$sky" \( -size 640x240 tile:"$work/grass-tile.png" \) -geometry +0+240 -composite \
  "${cross[@]}" "$work/grass-hud.png"
convert "$work/grass-hud.png" "${slots[@]}" "$work/hud.png"
convert -size 640x480 "$sky" "${slots[@]}" "$work/no-cross.png"

failed=0
expect() { # <check> <picture> <what it prints>
  local printed
  printed=$($1 "$work/$2.png")
  if [[ "$printed" != "$3" ]]; then
    echo "pictures test: $1 $2: printed \"$printed\", expected \"$3\""
    failed=1
  fi
}
expect intro_lacks sky "no level between the bars: no ground's grass"
expect intro_lacks stand-in "no level between the bars: no ground's grass"
expect intro_lacks no-bars "no intro shot: the upper bar is missing"
expect intro_lacks level ""
expect hud_lacks grass-hud "no HUD: the weapon slot at x 450 is missing"
expect hud_lacks no-cross "no HUD: the armour cross is missing"
expect hud_lacks hud ""
# The grass is what a looser look (within 40 of a slot's colour) took for a
# slot.
(($(count_in "$work/grass-hud.png" 50x20+450+445 "$(near 30 90 30)") > 500)) ||
  { echo "pictures test: the grass does not come near a slot's colour"; failed=1; }
((failed == 0)) && echo "pictures test: every check fails without what it claims to see"
exit $failed
