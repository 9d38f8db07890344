# Sourced by the test scripts that are not ctest's: one line per check, "ok - WHAT" or
# "FAIL - WHAT", and at the end "N passed, N failed" with an exit status to match.
passed=0
failed=0
pass() {
    passed=$((passed + 1))
    echo "ok - $1"
}
fail() {
    failed=$((failed + 1))
    echo "FAIL - $1" >&2
}
checks_summary() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
