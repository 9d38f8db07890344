#!/usr/bin/env bash
# Runs a test binary as an ordinary user, for the rows that skip themselves as root: root writes
# into a read-only folder, so there they cannot show what a read-only folder does.
#
# Usage: tests/run-as-user.sh TEST_BINARY [GTEST_FILTER]
#   TEST_BINARY   a GoogleTest program, say build/debug/tests/fault_tests
#   GTEST_FILTER  the tests to run, default all
# As root, the user velmar-test is made when it does not exist, and the binary runs as that user
# from a copy in a folder of its own, so that the build folder need not be open to it. As any
# other user the binary runs as it is. Fails when a test fails, when none ran, or when one was
# skipped.

set -euo pipefail

binary=${1:?usage: tests/run-as-user.sh TEST_BINARY [GTEST_FILTER]}
filter=${2:-*}
if [ ! -x "$binary" ]; then
    echo "run-as-user.sh: no test binary at $binary; build it first" >&2
    exit 2
fi

user=velmar-test
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
output="$work/output.txt"

if [ "$(id -u)" -eq 0 ]; then
    if ! id -u "$user" >/dev/null 2>&1; then
        useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    fi
    home="$work/home"
    mkdir -p "$home"
    cp "$binary" "$work/"
    chown "$user:" "$home"
    chmod 755 "$work"
    status=0
    setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$home" XDG_RUNTIME_DIR="$home" \
        LANG="${LANG:-C.UTF-8}" "$work/$(basename "$binary")" --gtest_filter="$filter" \
        >"$output" 2>&1 || status=$?
else
    status=0
    "$binary" --gtest_filter="$filter" >"$output" 2>&1 || status=$?
fi
cat "$output"

if [ "$status" -ne 0 ]; then
    exit "$status"
fi
if grep -q '^\[  SKIPPED \]' "$output"; then
    echo "run-as-user.sh: tests were skipped although they ran as $(id -un 2>/dev/null || echo a user)" >&2
    exit 1
fi
if ! grep -q '^\[       OK \]' "$output"; then
    echo "run-as-user.sh: no test matched '$filter'" >&2
    exit 1
fi
