#!/usr/bin/env bash
# The registry lookup against a real Windows registry, Wine's, on a machine without Windows:
#  - the Windows build's registry read, cross-compiled into a small probe program and run under
#    Wine for values written with Wine's own reg.exe;
#  - the Linux build's lookup in a Wine prefix, through the built velmar-cli.
#
# Usage: tests/windows/run-registry-test.sh [VELMAR_CLI]
#   VELMAR_CLI defaults to build/debug/src/velmar-cli.
# Installs the MinGW-w64 cross compiler and Wine with apt-get when they are missing and it runs
# as root. Ends with "N passed, N failed"; the exit status is 1 when any case failed.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/setup.sh"

cli=${1:-$VELMAR_ROOT/build/debug/src/velmar-cli}
if [ ! -x "$cli" ]; then
    echo "run-registry-test.sh: no velmar-cli at $cli; build it first or give its path" >&2
    exit 2
fi
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")

find_wine() {
    local candidate
    for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

find_wineserver() {
    local candidate
    for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver || true)"; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

needed=()
command -v x86_64-w64-mingw32-g++ >/dev/null || needed+=(g++-mingw-w64-x86-64)
# Debian's wine64 holds the 64-bit loader (/usr/lib/wine/wine64) and wineserver; the probe is a
# 64-bit program, so the 32-bit half and its multiarch setup are not needed.
find_wine >/dev/null || needed+=(wine64)
[ ${#needed[@]} -eq 0 ] || velmar_install_packages "${needed[@]}"

wine=$(find_wine)
wineserver=$(find_wineserver)

work=$(mktemp -d "${TMPDIR:-/tmp}/velmar-registry.XXXXXX")
export WINEPREFIX="$work/prefix"
# No display, no debug chatter, and no offer to download Mono or Gecko into the new prefix.
export DISPLAY=
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 "$XDG_RUNTIME_DIR"

cleanup() {
    "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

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

# A guard against a Wine that hangs; no case relies on how long anything takes.
run_wine() {
    timeout 300 "$wine" "$@" >>"$work/wine.log" 2>&1
}

echo "Building the registry probe with $(command -v x86_64-w64-mingw32-g++)"
x86_64-w64-mingw32-g++ -std=c++20 -O2 -static -Wall -Wextra -DVELMAR_WITHOUT_QT \
    -I "$VELMAR_ROOT/src" \
    "$here/registry_probe.cpp" "$VELMAR_ROOT/src/catalogue/windows_registry.cpp" \
    -ladvapi32 -o "$work/registry_probe.exe"

echo "Creating a Wine prefix in $WINEPREFIX"
run_wine wineboot -i

plain_key='HKLM\SOFTWARE\Microsoft\Microsoft Games\Train Simulator\1.0'
wow_key='HKLM\SOFTWARE\Wow6432Node\Microsoft\Microsoft Games\Train Simulator\1.0'

clear_registry() {
    timeout 300 "$wine" reg delete 'HKLM\SOFTWARE\Microsoft\Microsoft Games' /f >/dev/null 2>&1 || true
    timeout 300 "$wine" reg delete 'HKLM\SOFTWARE\Microsoft\Microsoft Games' /reg:32 /f >/dev/null 2>&1 || true
}

# probe_case NAME EXPECTED -- REG ADD ARGUMENTS ... [-- REG ADD ARGUMENTS ...]
# EXPECTED is the root the probe must print, or "NOT FOUND".
probe_case() {
    local name=$1 expected=$2
    shift 2
    clear_registry
    local args=()
    while [ $# -gt 0 ]; do
        if [ "$1" = -- ]; then
            [ ${#args[@]} -eq 0 ] || run_wine reg add "${args[@]}" /f
            args=()
        else
            args+=("$1")
        fi
        shift
    done
    [ ${#args[@]} -eq 0 ] || run_wine reg add "${args[@]}" /f

    local status=0
    timeout 300 "$wine" "$work/registry_probe.exe" >"$work/probe.out" 2>>"$work/wine.log" || status=$?
    local expected_status=0
    [ "$expected" != "NOT FOUND" ] || expected_status=3
    printf '%s\n' "$expected" >"$work/probe.expected"
    if [ "$status" -eq "$expected_status" ] && cmp -s "$work/probe.out" "$work/probe.expected"; then
        pass "probe: $name"
    else
        fail "probe: $name: expected '$expected' (exit $expected_status), got '$(tr -d '\n' <"$work/probe.out")' (exit $status)"
    fi
}

probe_case "no key at all" "NOT FOUND"
probe_case "the key without a Path value" "NOT FOUND" \
    -- "$plain_key" /reg:32
probe_case "REG_SZ in the 32-bit view" 'C:\Program Files\Microsoft Games\Train Simulator' \
    -- "$plain_key" /reg:32 /v Path /t REG_SZ /d 'C:\Program Files\Microsoft Games\Train Simulator'
probe_case "REG_SZ under the explicit Wow6432Node path" 'D:\MSTS' \
    -- "$wow_key" /v Path /t REG_SZ /d 'D:\MSTS'
probe_case "a value without its terminating zero keeps its last character" 'C:\MSTS' \
    -- "$plain_key" /reg:32 /v Path /t REG_BINARY /d 433a5c4d535453
probe_case "a binary value with a terminating zero loses only the zero" 'C:\MSTS' \
    -- "$plain_key" /reg:32 /v Path /t REG_BINARY /d 433a5c4d53545300
probe_case "an empty REG_SZ gives an empty root" "" \
    -- "$plain_key" /reg:32 /v Path /t REG_SZ /d ""
probe_case "REG_EXPAND_SZ is taken as it is stored" 'C:\%GAMES%\MSTS' \
    -- "$plain_key" /reg:32 /v Path /t REG_EXPAND_SZ /d 'C:\%GAMES%\MSTS'
probe_case "the type is not looked at: a DWORD's bytes" 'C:\' \
    -- "$plain_key" /reg:32 /v Path /t REG_DWORD /d 0x005c3a43
probe_case "the 64-bit view alone is not where the 32-bit setup writes" "NOT FOUND" \
    -- "$plain_key" /v Path /t REG_SZ /d 'C:\Plain'
probe_case "with both views the 32-bit one counts" 'C:\From32' \
    -- "$plain_key" /v Path /t REG_SZ /d 'C:\Plain' \
    -- "$plain_key" /reg:32 /v Path /t REG_SZ /d 'C:\From32'

# The Linux lookup. The installation's folders differ in letter case from the registry's path
# and from the names Velmar asks for, as content copied from Windows often does.
install_dir="$WINEPREFIX/drive_c/Program Files/MICROSOFT GAMES/train simulator"
mkdir -p "$install_dir/GLOBAL" "$install_dir/Routes"
cp "$VELMAR_ROOT/examples/demo-msts/global/tsection.dat" "$install_dir/GLOBAL/TSECTION.DAT"
cp -r "$VELMAR_ROOT/examples/demo-msts/routes/HCREEK" "$install_dir/Routes/HCREEK"
install_win='C:\Program Files\Microsoft Games\Train Simulator'

# cli_case NAME ACTION ... : runs velmar-cli in the prefix without --msts-root; its log goes to
# $work/cli.out (line ends as printed), its exit status to cli_status.
run_cli() {
    cli_status=0
    (cd "$work" && timeout 300 "$cli" "$@") >"$work/cli.out" 2>"$work/cli.err" </dev/null || cli_status=$?
    tr -d '\r' <"$work/cli.out" >"$work/cli.txt"
}

startup_listed() {
    local name=$1
    run_cli
    local last
    last=$(grep -v '^$' "$work/cli.txt" | tail -n 1 || true)
    if [ "$cli_status" -eq 0 ] && [ "$last" = "Select a route above for check/update" ] &&
        ! grep -q '^Could not' "$work/cli.txt"; then
        :
    else
        fail "velmar-cli: $name: start-up failed (exit $cli_status): $(cat "$work/cli.txt" "$work/cli.err")"
        return
    fi
    # Picking the route succeeds only when the route list holds it.
    run_cli route "Hollow Creek Line"
    if [ "$cli_status" -eq 0 ]; then
        pass "velmar-cli: $name"
    else
        fail "velmar-cli: $name: the route list lacks 'Hollow Creek Line' (exit $cli_status): $(cat "$work/cli.err")"
    fi
}

# Wine keeps the registry in memory and writes system.reg when its server ends.
clear_registry
run_wine reg add "$plain_key" /v Path /t REG_SZ /d "$install_win" /f
"$wineserver" -w
startup_listed "the root from the plain key, as a 32-bit prefix has it"

clear_registry
run_wine reg add "$plain_key" /v Path /t REG_SZ /d 'C:\Elsewhere' /f
run_wine reg add "$plain_key" /reg:32 /v Path /t REG_SZ /d "$install_win" /f
"$wineserver" -w
startup_listed "the root from Wow6432Node before the plain key"

run_cli route "Hollow Creek Line" check
if [ "$cli_status" -eq 0 ] && grep -q 'updated files are in Kelvane\\tmp' "$work/cli.txt" &&
    [ -n "$(find "$install_dir" -ipath '*/kelvane/tmp/*' -type f | head -n 1)" ]; then
    pass "velmar-cli: Check of the route found in the prefix writes its work folder"
else
    fail "velmar-cli: Check of the route found in the prefix (exit $cli_status): $(tail -n 5 "$work/cli.txt") $(cat "$work/cli.err")"
fi

if [ "$failed" -ne 0 ]; then
    echo "Wine's output:" >&2
    tail -n 40 "$work/wine.log" >&2 || true
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
