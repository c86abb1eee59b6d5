#!/usr/bin/env bash
# Runs a GoogleTest program and fails when it ended before the end of its run, whatever its
# exit code: GoogleTest deletes the file that TEST_PREMATURE_EXIT_FILE names only when the
# run reaches its end, so a process that the code under test ended (an exit or _Exit in the
# middle of a test) cannot pass for a green run.
set -u
marker="$(mktemp)"
TEST_PREMATURE_EXIT_FILE="$marker" "$@"
status=$?
if [ -e "$marker" ]; then
  rm -f "$marker"
  echo "FAILED: $(basename "$1") ended before the end of its run (exit code $status)"
  exit 1
fi
exit "$status"
