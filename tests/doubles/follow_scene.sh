# Sourced by the tests that play zembrix-synth's follow scene: the scene as
# $work/follow.wav and its site's files. The channels' frequencies are in
# $control, $fire, $police and $patch, from which the tests derive the
# receiver's commands. Needs $build and $work.
make_follow_scene() {
  control=851.0125
  fire=851.2625
  police=851.5125
  patch=852.0125
  # MAP= takes the group IDs as they are (no type-2 banks); affiliations go to
  # the detail log, where the scene's last message shows it was played.
  cat >"$work/0005Sys.txt" <<FILE
Follow Test Site
MAP=00000000
DISPOSITION=as
   $control,1,ffff,0
   $fire,2,ffff,0
   $police,3,ffff,0
   $patch,5,ffff,0
FILE
  cat >"$work/0005Grp.txt" <<'FILE'
;VER=3
0064,10,10,"Fire Dispatch",0,0,0
00c9,10,20,"Police Main",0,0,0
0131,10,30,"Roads",0,0,0
0132,10,40,"Water",0,0,0
0190,14,5,"Storm Net",0,0,0
FILE
  "$build/zembrix-synth" --scene follow --seconds 0 "$work/follow.wav"
}
