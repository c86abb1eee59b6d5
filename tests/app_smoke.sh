#!/usr/bin/env bash
# Starts the program under the test run's X server and walks its start-up as a user
# does: the splash appears; a second launch exits at once while the first keeps running;
# the mode choice follows the splash; a click on the manual card opens the main window.
# Then it asks the program to quit (SIGINT is JUCE's quit request on Linux) and expects a
# clean exit with no JUCE assertion or leak report in the program's output.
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
trap 'kill "$http_pid" 2>/dev/null' EXIT

HOME="$home" TOLM_UPDATE_SERVER="http://127.0.0.1:$port" "$app" >"$log" 2>&1 &
pid=$!

splash="$(wait_for_window "480 320" 100)" || fail "no splash window appeared"
echo "splash: $splash"

# A second launch hands over to the running program and exits at once.
HOME="$home" timeout 10 "$app" >"$home/second.log" 2>&1
second_rc=$?
[ "$second_rc" -eq 0 ] || fail "second instance exited with $second_rc (124 = still running after 10 s)"
kill -0 "$pid" 2>/dev/null || fail "the first instance died when the second started"
echo "second instance exited with 0; the first keeps running"

mode="$(wait_for_window "900 620" 100)" || fail "no mode window after the splash"
echo "mode window: $mode"
windows | awk '$2 == 480 && $3 == 320 { exit 1 }' || fail "the splash is still open beside the mode window"

read -r _ _ _ mx my <<<"$mode"
xdotool mousemove $((mx + 660)) $((my + 376)) click 1

# The main window: titled with the program's name, at least its minimum size.
main=""
for _ in $(seq 1 100); do
  for w in $(xdotool search --pid "$pid" --onlyvisible --name "^Tolm - Pelvano$" 2>/dev/null); do
    main="$(windows | awk -v w="$w" '$1 == w && $2 >= 1100 && $3 >= 700')"
    [ -n "$main" ] && break
  done
  [ -n "$main" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$main" ] || fail "no main window titled 'Tolm - Pelvano' after choosing the manual mode"
echo "main window: $main"
windows | awk '$2 == 900 && $3 == 620 { exit 1 }' || fail "the mode window is still open beside the main window"

update=""
for _ in $(seq 1 100); do
  update="$(xdotool search --pid "$pid" --onlyvisible --name "^Tolm - " 2>/dev/null | while read -r w; do
    [ "$(xdotool getwindowname "$w")" != "Tolm - Pelvano" ] && echo "$w"; done | head -1)"
  [ -n "$update" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$update" ] || fail "no update dialog for the newer version the local server offers"
echo "update dialog: $(xdotool getwindowname "$update")"

kill -INT "$pid"
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "did not quit within 10 s"
wait "$pid"; rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"
if grep -E "JUCE Assertion failure|Leaked objects detected" "$log" "$home/second.log"; then
  fail "assertion or leak reported"
fi
rm -rf "$home"
echo "exit code $rc"
exit 0
