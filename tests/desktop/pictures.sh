# Sourced by run-game.sh and pictures-test.sh: what the pictures of the game
# must show in level 1, each check on a 640 x 480 picture file printing what
# it lacks, nothing when all is there.

# The pixels of a rectangle that meet a condition
# ("count_in <picture file> WxH+X+Y condition").
count_in() {
  convert "$1" -crop "$2" +repage -fx "$3" -format '%[fx:int(mean*w*h+0.5)]' info:
}
# Within 40 of a colour in each channel; within 8 (a flat fill drawn by the
# game itself, not a textured surface).
near() { echo "abs(r*255-$1)<40&&abs(g*255-$2)<40&&abs(b*255-$3)<40"; }
flat() { echo "abs(r*255-$1)<8&&abs(g*255-$2)<8&&abs(b*255-$3)<8"; }
black='r<0.05&&g<0.05&&b<0.05' grass='g*255>r*255+25&&g*255>b*255+25'

# An intro shot: two black bars with the level between them, its ground's
# grass, which neither the sky nor the stand-in model has.
intro_lacks() {
  (($(count_in "$1" 640x40+0+0 "$black") > 25000)) || { echo "no intro shot: the upper bar is missing"; return; }
  (($(count_in "$1" 640x40+0+440 "$black") > 23000)) || { echo "no intro shot: the lower bar is missing"; return; }
  (($(count_in "$1" 640x400+0+40 "$grass") > 12800)) || { echo "no level between the bars: no ground's grass"; return; }
}

# Play: the HUD's three weapon slots in the lower right corner, each a flat
# fill of one colour (empty, machine gun on or off, launcher), and the armour
# cross in its corner.
hud_lacks() {
  local x filled colour
  for x in 450 515 580; do
    filled=0
    for colour in "$(flat 90 90 90)" "$(flat 60 200 60)" "$(flat 30 90 30)" "$(flat 230 140 30)"; do
      filled=$((filled + $(count_in "$1" 50x20+$x+445 "$colour")))
    done
    ((filled > 950)) || { echo "no HUD: the weapon slot at x $x is missing"; return; }
  done
  (($(count_in "$1" 21x21+22+12 "$(near 240 240 240)") > 120)) || { echo "no HUD: the armour cross is missing"; return; }
}
