#!/usr/bin/env bash
# Starts the program under the test run's X server, waits for its window, asks it to
# quit (SIGINT is JUCE's quit request on Linux) and expects a clean exit.
set -u
app="$1"
home="$(mktemp -d)"
HOME="$home" "$app" &
pid=$!
found=""
for i in $(seq 1 100); do
  if xdotool search --pid "$pid" --onlyvisible >/dev/null 2>&1; then found=1; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$found" ]; then
  echo "no window appeared"; kill -9 "$pid" 2>/dev/null; rm -rf "$home"; exit 1
fi
kill -INT "$pid"
for i in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "did not quit within 10 s"; kill -9 "$pid"; rm -rf "$home"; exit 1
fi
wait "$pid"; rc=$?
rm -rf "$home"
echo "exit code $rc"
exit "$rc"
