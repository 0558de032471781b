#!/usr/bin/env bash
# The smoke run: starts the real program under Xvfb with a small project and drives it
# with xdotool as a user would (open a history from the tree, click a column box, move a
# cursor with the keys, close the window by its close button, open and close the
# binary-open dialog, exit with Ctrl+X), checking the window titles, what the screen
# shows and the saved project. On failure it prints what it saw and keeps screenshots.
#   scripts/smoke.sh [BUILD_DIR]
set -euo pipefail
builddir="$(cd "${1:-build}" && pwd)"
if [ -z "${VEL_SMOKE_UNDER_XVFB:-}" ]; then
  export VEL_SMOKE_UNDER_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$builddir"
fi

out="$builddir/smoke"
rm -rf "$out"
mkdir -p "$out"
work="$(mktemp -d)"
prog_pid=""
cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

shot() { import -window root "$out/$1.png"; }
titles() { xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r id; do
  echo "  window $id: \"$(xdotool getwindowname "$id" 2>/dev/null)\""; done; }
fail() {
  echo "SMOKE FAILED: $*" >&2
  shot failure || true
  echo "Visible windows:" >&2
  titles >&2 || true
  echo "Program output:" >&2
  sed 's/^/  /' "$out/program.log" >&2 || true
  echo "Screenshots are in $out" >&2
  exit 1
}
step() { echo "smoke: $*"; }
# Runs a check every 0.3 s until it holds or the seconds run out (a loaded machine is slow
# to repaint); the check's last output stays in $seen.
poll() { # seconds command...
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10 / 3))); do
    if seen=$("$@"); then return 0; fi
    sleep 0.3
  done
  return 1
}

# Counts the pixels of a screenshot area whose colour lies within 20 % of the given one.
count_colour() { # file colour geometry
  convert "$1" -crop "$3" +repage -fuzz 20% -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:round(mean*w*h)]' info:
}
# The x positions where a solid (not dotted) vertical line of the colour crosses the rows
# y and y+1 of a screenshot, between x0 and x1.
solid_columns() { # file colour y x0 x1
  local a b
  a=$(convert "$1" -crop "$(($5 - $4))x1+$4+$3" +repage txt:- | grep -i "$2" | sed 's/,.*//' || true)
  b=$(convert "$1" -crop "$(($5 - $4))x1+$4+$(($3 + 1))" +repage txt:- | grep -i "$2" | sed 's/,.*//' || true)
  comm -12 <(echo "$a" | sort) <(echo "$b" | sort) | sort -n | tr '\n' ' '
}

# The id of a visible window whose name matches, waiting up to the given seconds; windows
# that come and go while the server is asked are no error.
wait_window() { # regex seconds
  local id
  for _ in $(seq $(($2 * 10))); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
start_program() {
  (cd "$work/home" && VELMONITOR_HOME="$work/home" exec "$builddir/vel10mon") \
    >>"$out/program.log" 2>&1 &
  prog_pid=$!
  main_win=$(wait_window '^Vel Monitor' 15) ||
    fail "the main window did not appear"
  # The project window opens after the main window has shown: its tree is white.
  project_shown() { shot started; local n; n=$(count_colour "$out/started.png" "#FFFFFF" 290x300+8+80); echo "$n"; [ "$n" -gt 50000 ]; }
  poll 15 project_shown || fail "the project window did not open"
  sleep 0.5
  local name
  name=$(xdotool getwindowname "$main_win")
  [ "$name" = "Vel Monitor" ] || fail "main window caption \"$name\", expected \"Vel Monitor\""
}
# Gives the main window the keyboard by a click on the empty part of its area.
focus_main() {
  xdotool mousemove 900 700 click 1
  sleep 0.3
}
wait_exit() {
  for _ in $(seq 100); do
    kill -0 "$prog_pid" 2>/dev/null || { wait "$prog_pid" || fail "the program exited with $?"; prog_pid=""; return 0; }
    sleep 0.1
  done
  fail "the program did not exit on Ctrl+X"
}

step "making the project"
"$builddir/tests/vel-smoke-project" "$work/proj" "$work/home" >"$out/project.log" 2>&1 ||
  fail "the project could not be made: $(cat "$out/project.log")"
project="$work/proj/smoke.prj"

step "starting with the project"
start_program
shot start

# The project window stands at 0,0 with its tree open; the history window opens right of
# it (x 325 .. 1270 of the area, the area starting under the menu bar and the toolbar).
step "opening the history from the tree with the keyboard"
xdotool mousemove 150 400 click 1
sleep 0.3
xdotool key Home Down Down Down Return
plot="900x680+360+90"
traces_drawn() { shot "$1"; local n; n=$(count_colour "$out/$1.png" "#FF0000" "$plot"); echo "$n"; [ "$n" -gt 200 ]; }
traces_gone() { shot "$1"; local n; n=$(count_colour "$out/$1.png" "#FF0000" "$plot"); echo "$n"; [ "$n" -lt 20 ]; }
window_gone() { shot "$1"; local n; n=$(count_colour "$out/$1.png" "#FFFFFF" "$plot"); echo "$n"; [ "$n" -lt 1000 ]; }
poll 10 traces_drawn history || fail "no history window with its traces (red pixels in the plot: $seen)"

step "moving the left cursor with Page Down"
cursor_before=$(solid_columns "$out/history.png" "#0000FF" 400 330 700)
[ -n "$cursor_before" ] || fail "no cursor line in the plot"
xdotool key Next
cursor_moved() {
  shot cursor
  local now
  now=$(solid_columns "$out/cursor.png" "#0000FF" 400 330 700)
  echo "$now"
  [ -n "$now" ] && [ "$now" != "$cursor_before" ]
}
poll 5 cursor_moved || fail "the left cursor did not move (cursor lines at: $cursor_before)"

step "clicking the column box of LAeq"
# The legend's LAeq stands in red beside its box, left in the window's lower part.
legend=$(convert "$out/cursor.png" -crop 120x160+325+860 +repage txt:- |
  awk -F'[,:() ]+' 'NR > 1 && $3 > 180 && $4 < 100 && $5 < 100 {s += $2; n++}
                    END {if (n) print int(s / n)}')
[ -n "$legend" ] || fail "the legend's LAeq was not found"
xdotool mousemove 344 $((860 + legend)) click 1
poll 5 traces_gone box ||
  fail "the LAeq trace is still drawn after its box was clicked ($seen red pixels)"

step "closing the history window with its close button"
xdotool mousemove 1254 61 click 1
poll 5 window_gone closed || fail "the history window is still open after its close button"

step "opening and closing the binary-open dialog"
xdotool mousemove 20 8 click 1
sleep 0.4
xdotool key Down Down Return
dialog=$(wait_window 'Otwarcie binarnego' 10) ||
  fail "the binary-open dialog did not open"
name=$(xdotool getwindowname "$dialog")
[ "$name" = "Otwarcie binarnego pliku z danymi" ] || fail "dialog caption \"$name\""
# Long enough for a stray progress window to show itself over the dialog.
sleep 5
shot binary
if xdotool search --onlyvisible --name 'Trwa przetwarzanie' >/dev/null 2>&1; then
  fail "a progress window stands over the file dialog"
fi
focus=$(xdotool getwindowfocus 2>/dev/null || true)
[ "$(xdotool getwindowname "$focus" 2>/dev/null)" = "$name" ] ||
  fail "the file dialog lost the keyboard to \"$(xdotool getwindowname "$focus" 2>/dev/null)\""
xdotool key Escape
for _ in $(seq 30); do
  xdotool search --onlyvisible --name 'Otwarcie binarnego' >/dev/null 2>&1 || break
  sleep 0.1
done
if xdotool search --onlyvisible --name 'Otwarcie binarnego' >/dev/null 2>&1; then
  fail "Escape did not close the binary-open dialog"
fi

step "exiting with Ctrl+X"
focus_main
xdotool key ctrl+x
wait_exit
[ -s "$project" ] || fail "the project file is gone"
head -c 22 "$project" | grep -q "Vel-10 Monitor Project" || fail "the saved project is not a project file"
[ "$(cat "$work/home/VEL10MON.CFG")" = "$project" ] || fail "the configuration does not name the project"

step "starting again: the project opens as it was saved, with the history window closed"
start_program
sleep 1
window_gone restart >/dev/null || fail "a history window came back although it was closed"
focus_main
xdotool key ctrl+x
wait_exit
step "passed"
