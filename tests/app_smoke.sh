#!/usr/bin/env bash
# Starts the program under the test run's X server and walks its start-up as a user
# does: the splash appears; a second launch exits at once while the first keeps running;
# the mode choice follows the splash; a click on the manual card opens the main window.
# Then it asks the program to quit (SIGINT is JUCE's quit request on Linux) and expects a
# clean exit with no JUCE assertion or leak report in the program's output.
# Before that, two short runs close the splash and then the mode window the way a window
# manager does on Alt+F4 (a WM_DELETE_WINDOW message): each must end the program cleanly.
# Another user's launch (another home and runtime folder) is not shut out by the first.
# A user's first start (no saved FFT plans yet) quits within a second at the splash and at
# the mode window, and leaves no process of its own behind; a SIGTERM takes the plan
# measurer with it, and a child that ends is reaped at once, not at quit.
# A launch while another of the user's is ending (finishing its files) says so in a window.
# With a JACK server that does not answer, choosing a mode opens the main window at once; it
# takes the device when the server answers again. Destroying the main window's X window
# (xdotool windowclose, as a failing window manager does) ends the program as a close does.
set -u
app="$1"
home="$(mktemp -d)"
log="$home/tolm.log"
pid=""

fail() {
  echo "FAILED: $*"
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  echo "--- program output ---"; cat "$log" 2>/dev/null
  rm -rf "$home"
  exit 1
}

# Prints the visible windows of the program, one "id width height x y" per line.
windows() {
  for w in $(xdotool search --pid "$pid" --onlyvisible 2>/dev/null); do
    geometry="$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    [ -n "$geometry" ] || continue  # the window went away meanwhile
    eval "$geometry"
    echo "$w $WIDTH $HEIGHT $X $Y"
  done
}

# Prints the program's visible main windows ("id width height x y"): titled with the
# program's name and at least the main window's minimum size. xdotool's own name match
# is not enough: while a window is being destroyed it can list it under any name.
main_windows() {
  windows | while read -r w width height x y; do
    [ "$width" -ge 1100 ] && [ "$height" -ge 700 ] || continue
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "Tolm - Pelvano" ] || continue
    echo "$w $width $height $x $y"
  done
}

# Waits up to $2 tenths of a second for a visible window of the given size ($1 = "W H").
wait_for_window() {
  for _ in $(seq 1 "$2"); do
    found="$(windows | awk -v s="$1" '($2 " " $3) == s { print; exit }')"
    [ -n "$found" ] && { echo "$found"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# A local update server that offers a newer version: the update dialog must follow the
# main window.
cat >"$home/version" <<'JSON'
{"ok": true, "version": "9.9.9", "date": "2026-12-01", "page": "https://example.invalid/dl",
 "title": {"en": "Smoke test release", "ko": "Smoke test release"},
 "notes": [{"en": "One note", "ko": "One note"}]}
JSON
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$home" >"$home/http.log" 2>&1 &
http_pid=$!
port=""
for _ in $(seq 1 50); do
  port="$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$home/http.log" | head -1)"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the local update server did not start"
wm_pid=""
stuck_pid=""
# A JACK server is stopped only with SIGTERM (after SIGCONT): one killed outright keeps its
# place among the few servers a machine may run.
trap 'kill "$http_pid" $wm_pid 2>/dev/null; [ -z "$stuck_pid" ] || { kill -CONT "$stuck_pid"; kill -TERM "$stuck_pid"; } 2>/dev/null' EXIT

# The user's runtime folder (the single-instance lock lives there), the test's own.
mkdir -p "$home/run" && chmod 700 "$home/run"
launch() {
  HOME="$home" XDG_RUNTIME_DIR="$home/run" TOLM_UPDATE_SERVER="http://127.0.0.1:$port" "$app" >"$log" 2>&1 &
  pid=$!
}

# A launch that is quit during its start-up, at any moment of its audio device's opening:
# it names a JACK server that does not run, so that it opens no client on the test run's
# server. A JACK client that ends inside its activation (the quit leaves an opening that
# has not finished to its thread, and the process ends) can leave a synchronous server
# unable to run its graph or close its clients, and the other tests share that server.
# The quit while the opening hangs has a server of its own below.
no_jack_server="tolm-smoke-no-server-$$"
launch_without_jack() {
  JACK_DEFAULT_SERVER="$no_jack_server" launch
}

# What a program that does not quit is doing: its windows and its threads' stacks.
hung_report() {
  echo "--- visible windows (id width height x y) ---"
  windows
  if command -v gdb >/dev/null; then
    echo "--- threads ---"
    gdb -p "$pid" -batch -ex "thread apply all bt 20" 2>/dev/null | grep -E "^(#|Thread)" | head -300
  fi
}

# Waits up to 10 s (or $quit_limit_ms) for the program to end; fails unless it exits with
# 0 and reports no assertion or leak in its output (or in the further log files given
# after the label).
expect_clean_exit() {
  local what="$1"; shift
  local limit_ms="${quit_limit_ms:-10000}"
  local started ended
  started="$(date +%s%N)"
  while kill -0 "$pid" 2>/dev/null; do
    [ $(( ($(date +%s%N) - started) / 1000000 )) -ge "$limit_ms" ] && break
    sleep 0.02
  done
  if kill -0 "$pid" 2>/dev/null; then
    hung_report
    fail "$what: did not quit within $((limit_ms / 1000)).$((limit_ms % 1000 / 100)) s"
  fi
  ended="$(date +%s%N)"
  quit_ms=$(( (ended - started) / 1000000 ))
  wait "$pid"; rc=$?
  pid=""
  [ "$rc" -eq 0 ] || fail "$what: exit code $rc"
  if grep -E "JUCE Assertion failure|Leaked objects detected" "$log" "$@"; then
    fail "$what: assertion or leak reported"
  fi
}

# Stands in for the window manager where the program needs one:
#   wm.py keep        creates the window-manager atoms on the bare X server (JUCE only
#                     looks them up) and holds them until killed, since the server forgets
#                     atoms when its last client leaves;
#   wm.py close <id>  sends the window the close request of Alt+F4 (WM_DELETE_WINDOW);
#                     exits with 2 when the window is gone (X BadWindow).
cat >"$home/wm.py" <<'PY'
import ctypes, signal, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

# An X error (BadWindow: the window went away after it was looked up) is noted instead of
# ending the script the way Xlib's default handler does.
ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
x_errors = []
def on_x_error(display, event):
    x_errors.append(1)
    return 0
error_handler = ErrorHandler(on_x_error)
x.XSetErrorHandler.argtypes = [ErrorHandler]
x.XSetErrorHandler(error_handler)

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

display = x.XOpenDisplay(None)
if not display:
    sys.exit("no display")
if sys.argv[1] == "keep":
    for name in ("WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                 "WM_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                 "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO"):
        x.XInternAtom(display, name.encode(), 0)
    x.XFlush(display)
    print("ready", flush=True)
    signal.pause()
window = int(sys.argv[2])
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
sent = x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XSync(display, 0)
x.XCloseDisplay(display)
sys.exit(2 if x_errors else 0 if sent else 1)
PY

# Sends the close request to the program's visible window of the given size ("W H"). A
# window that went away between lookup and send (a busy machine makes that gap long) is
# looked up again. Fails when no such window is left.
close_window_of_size() {
  local found id
  for _ in 1 2 3 4 5; do
    found="$(wait_for_window "$1" 50)" || return 1
    read -r id _ <<<"$found"
    python3 "$home/wm.py" close "$id" && return 0
    sleep 0.1
  done
  return 1
}
python3 -u "$home/wm.py" keep >"$home/wm.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 50); do grep -q ready "$home/wm.log" && break; sleep 0.1; done
grep -q ready "$home/wm.log" || fail "could not create the window-manager atoms"

# Alt+F4 on the splash quits: no mode choice follows and the program ends. On a slow
# machine the splash can end by itself before the request reaches it: that run is ended
# and made again.
closed=""
for _ in 1 2 3; do
  launch_without_jack
  wait_for_window "480 320" 100 >/dev/null || fail "no splash window appeared"
  if close_window_of_size "480 320"; then closed=1; break; fi
  kill -INT "$pid"
  expect_clean_exit "quitting after the splash ended before its close request"
done
[ -n "$closed" ] || fail "could not send the close request to the splash in three runs"
expect_clean_exit "closing the splash"
echo "closing the splash quits the program"

# Alt+F4 on the mode window quits without opening the main window.
launch_without_jack
wait_for_window "900 620" 100 >/dev/null || fail "no mode window after the splash"
close_window_of_size "900 620" || fail "could not send the close request to the mode window"
for _ in $(seq 1 30); do
  kill -0 "$pid" 2>/dev/null || break
  opened="$(main_windows)"
  [ -n "$opened" ] && fail "closing the mode window opened the main window: $opened"
  sleep 0.1
done
expect_clean_exit "closing the mode window"
echo "closing the mode window quits the program"

# The first start of a user, without the saved FFT plans: a quit while the splash is up,
# and one while the mode window is up, each end the program within a second, and the
# process that measures the plans in the background goes with it.
wisdom="$home/.cache/Tolm/fftw-wisdom"
for window in "480 320" "900 620"; do
  rm -f "$wisdom"
  launch_without_jack
  wait_for_window "$window" 100 >/dev/null || fail "no window of $window during the first start"
  helpers="$(ps -o pid= --ppid "$pid" | tr -d ' ')"
  kill -INT "$pid"
  quit_limit_ms=1000 expect_clean_exit "quitting the first start at the window of $window"
  for helper in $helpers; do
    kill -0 "$helper" 2>/dev/null && fail "process $helper of the program outlived it: $(ps -o args= -p "$helper")"
  done
  echo "quit at the window of $window of the first start: ${quit_ms} ms"
done
rm -f "$wisdom"

# The first start's plan measurer: a child that ends is reaped at once (not at quit), and a
# SIGTERM to the program takes the measurer with it.
# Prints the program's child process running the plan measurer, once it runs.
measurer_of() {
  for _ in $(seq 1 100); do
    for child in $(ps -o pid= --ppid "$1" | tr -d ' '); do
      case "$(ps -o args= -p "$child" 2>/dev/null)" in *--measure-fft-plans*) echo "$child"; return 0 ;; esac
    done
    sleep 0.1
  done
  return 1
}
# Whether the process is gone (a zombie counts as gone once its parent has ended).
gone() { [ -z "$(ps -o stat= -p "$1" 2>/dev/null | tr -d ' ')" ]; }
rm -f "$wisdom"
launch_without_jack
wait_for_window "900 620" 100 >/dev/null || fail "no mode window during the first start"
measurer="$(measurer_of "$pid")" || fail "no plan measurer during the first start"
kill -KILL "$measurer"
reaped=""
for _ in $(seq 1 20); do
  gone "$measurer" && { reaped=1; break; }
  sleep 0.1
done
[ -n "$reaped" ] || fail "the ended plan measurer was not reaped: $(ps -o pid,stat,args -p "$measurer")"
echo "an ended child is reaped at once"
kill -INT "$pid"
expect_clean_exit "quitting after the measurer ended"

rm -f "$wisdom"
launch_without_jack
wait_for_window "480 320" 100 >/dev/null || fail "no splash during the first start"
measurer="$(measurer_of "$pid")" || fail "no plan measurer during the first start"
kill -TERM "$pid"
wait "$pid" 2>/dev/null
pid=""
ended=""
for _ in $(seq 1 20); do
  gone "$measurer" && { ended=1; break; }
  sleep 0.1
done
[ -n "$ended" ] || fail "the plan measurer outlived the program's SIGTERM: $(ps -o pid,stat,args -p "$measurer")"
echo "a SIGTERM to the program ends the plan measurer"
rm -f "$wisdom"

# A launch while another instance of the user's is ending (here a stand-in holding the
# lock and marking it so) says so in a window, and quits when that is closed.
python3 - "$home/run/Tolm/instance.lock" >"$home/holder.log" 2>&1 <<'PY' &
import fcntl, os, signal, sys
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)
fcntl.flock(fd, fcntl.LOCK_EX)
os.pwrite(fd, b"f", 0)
print("holding", flush=True)
signal.pause()
PY
holder_pid=$!
for _ in $(seq 1 50); do grep -q holding "$home/holder.log" && break; sleep 0.1; done
grep -q holding "$home/holder.log" || fail "the stand-in could not hold the lock: $(cat "$home/holder.log")"
launch_without_jack
said=""
for _ in $(seq 1 100); do
  said="$(windows | while read -r w width height _; do
    [ "$width" -lt 1100 ] && [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "Tolm - Pelvano" ] && echo "$w"; done | head -1)"
  [ -n "$said" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$said" ] || { kill "$holder_pid"; fail "a launch while the first was ending said nothing"; }
grep -q "still finishing" "$log" || { kill "$holder_pid"; fail "the launch's output does not say why"; }
python3 "$home/wm.py" close "$said" || { kill "$holder_pid"; fail "could not close the launch's message"; }
quit_limit_ms=2000 expect_clean_exit "closing the message of a launch while the first was ending"
kill "$holder_pid"; wait "$holder_pid" 2>/dev/null
echo "a launch while the first is ending says so"

# The audio device opens while the splash is up, on a thread the quit cannot stop: a quit
# while the JACK server does not answer (stopped here) still ends the program within a
# second.
if command -v jackd >/dev/null && command -v jack_wait >/dev/null; then
  stuck_server="tolm-smoke-stuck-$$"
  # In this script's session (see scripts/test.sh): a job leads its own process group.
  set -m
  jackd -r -S -t 2000 -n "$stuck_server" -d dummy -r 48000 -p 256 -C 2 -P 2 >"$home/stuck-jackd.log" 2>&1 &
  stuck_pid=$!
  set +m
  jack_wait -s "$stuck_server" -w -t 30 >/dev/null || fail "the JACK server to stop did not start: $(cat "$home/stuck-jackd.log")"
  kill -STOP "$stuck_pid"
  JACK_DEFAULT_SERVER="$stuck_server" TOLM_JACK_SERVER="$stuck_server" launch
  wait_for_window "480 320" 100 >/dev/null || fail "no splash while the JACK server did not answer"
  kill -INT "$pid"
  quit_limit_ms=1000 expect_clean_exit "quitting while the JACK server did not answer"
  echo "quit while the JACK server did not answer: ${quit_ms} ms"

  # A mode chosen while the server does not answer: the main window opens at once (the
  # device still opening), and takes the device when the server answers again.
  JACK_DEFAULT_SERVER="$stuck_server" TOLM_JACK_SERVER="$stuck_server" launch
  mode="$(wait_for_window "900 620" 100)" || fail "no mode window while the JACK server did not answer"
  read -r _ _ _ mx my <<<"$mode"
  clicked="$(date +%s%N)"
  xdotool mousemove $((mx + 660)) $((my + 376)) click 1
  # The window's own build takes a second or two on a busy machine; the device is waited
  # for at most 200 ms of it (it once held the window for as long as the server slept).
  main=""
  for _ in $(seq 1 200); do
    main="$(main_windows | head -1)"
    [ -n "$main" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$main" ] || { hung_report; fail "no main window after choosing a mode while the JACK server did not answer"; }
  opened_ms=$(( ($(date +%s%N) - clicked) / 1000000 ))
  [ "$opened_ms" -le 10000 ] || fail "the main window took ${opened_ms} ms while the JACK server did not answer"
  echo "main window ${opened_ms} ms after the click while the JACK server did not answer"
  kill -CONT "$stuck_pid"
  taken=""
  for _ in $(seq 1 300); do
    grep -q "audio device taken after the main window opened" "$log" && { taken=1; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$taken" ] || fail "the device was not taken once the JACK server answered"
  grep "audio device taken" "$log"
  echo "the device was taken once the JACK server answered"
  kill -INT "$pid"
  quit_limit_ms=3000 expect_clean_exit "quitting after the device came late"

  kill -CONT "$stuck_pid"
  kill -TERM "$stuck_pid"
  wait "$stuck_pid" 2>/dev/null
  stuck_pid=""
fi

launch
splash="$(wait_for_window "480 320" 100)" || fail "no splash window appeared"
echo "splash: $splash"

# A second launch by the same user exits at once, without a window.
HOME="$home" XDG_RUNTIME_DIR="$home/run" timeout 10 "$app" >"$home/second.log" 2>&1
second_rc=$?
[ "$second_rc" -eq 0 ] || fail "second instance exited with $second_rc (124 = still running after 10 s)"
kill -0 "$pid" 2>/dev/null || fail "the first instance died when the second started"
echo "second instance exited with 0; the first keeps running"

# Another user's launch runs: it shows its own splash, and quits cleanly when asked.
other="$home/other"
mkdir -p "$other/run" && chmod 700 "$other/run"
first_pid="$pid"
# Its JACK server would be its own (JACK's servers belong to their user): none runs here.
HOME="$other" XDG_RUNTIME_DIR="$other/run" JACK_DEFAULT_SERVER="$no_jack_server" TOLM_UPDATE_SERVER="http://127.0.0.1:$port" \
  "$app" >"$other/tolm.log" 2>&1 &
pid=$!
wait_for_window "480 320" 100 >/dev/null || fail "another user's launch showed no splash while the first user's program ran"
kill -INT "$pid"
expect_clean_exit "quitting another user's instance" "$other/tolm.log"
pid="$first_pid"
kill -0 "$pid" 2>/dev/null || fail "the first instance died when another user's started"
echo "another user's instance started beside the first and quit cleanly"

mode="$(wait_for_window "900 620" 100)" || fail "no mode window after the splash"
echo "mode window: $mode"
windows | awk '$2 == 480 && $3 == 320 { exit 1 }' || fail "the splash is still open beside the mode window"

read -r _ _ _ mx my <<<"$mode"
xdotool mousemove $((mx + 660)) $((my + 376)) click 1

# The main window: titled with the program's name, at least its minimum size.
main=""
for _ in $(seq 1 100); do
  main="$(main_windows | head -1)"
  [ -n "$main" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$main" ] || fail "no main window titled 'Tolm - Pelvano' after choosing the manual mode"
echo "main window: $main"
windows | awk '$2 == 900 && $3 == 620 { exit 1 }' || fail "the mode window is still open beside the main window"

update=""
for _ in $(seq 1 100); do
  update="$(windows | while read -r w _; do
    name="$(xdotool getwindowname "$w" 2>/dev/null)"
    [[ "$name" == "Tolm - "* && "$name" != "Tolm - Pelvano" ]] && echo "$w"; done | head -1)"
  [ -n "$update" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$update" ] || fail "no update dialog for the newer version the local server offers"
echo "update dialog: $(xdotool getwindowname "$update")"

# The main window's X window destroyed by another client: the program ends as a close does.
read -r main_id _ <<<"$main"
xdotool windowclose "$main_id" || fail "could not destroy the main window"
quit_limit_ms=5000 expect_clean_exit "destroying the main window" "$home/second.log"
echo "destroying the main window ended the program: ${quit_ms} ms"
rm -rf "$home"
echo "exit code 0"
exit 0
