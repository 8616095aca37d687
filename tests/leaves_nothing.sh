#!/bin/sh
# Runs a test binary with a temporary folder of its own and fails when the binary passed but
# left anything in that folder.
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dorvexa-leftovers-XXXXXX") || exit 1
TMPDIR="$scratch" "$@"
status=$?
left=$(ls -A "$scratch")
if [ -n "$left" ]; then
    echo "left behind in the temporary folder:" >&2
    ls -lAR "$scratch" >&2
    [ "$status" -eq 0 ] && status=1
fi
rm -rf "$scratch"
exit "$status"
