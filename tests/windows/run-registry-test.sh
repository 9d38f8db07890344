#!/usr/bin/env bash
# The Linux build's lookup of the installation in a Wine prefix, through the built velmar-cli,
# against values written with Wine's own reg.exe. (The Windows build's registry read is tested
# under Wine by the Windows test suite, scripts/windows test.)
#
# Usage: tests/windows/run-registry-test.sh [VELMAR_CLI]
#   VELMAR_CLI defaults to build/debug/src/velmar-cli.
# Installs Wine with apt-get when it is missing and it runs as root. Ends with "N passed, N failed"; the exit status is 1 when any case failed.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/setup.sh"

cli=${1:-$VELMAR_ROOT/build/debug/src/velmar-cli}
if [ ! -x "$cli" ]; then
    echo "run-registry-test.sh: no velmar-cli at $cli; build it first or give its path" >&2
    exit 2
fi
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")

source "$VELMAR_ROOT/scripts/windows-env.sh"

needed=()
# Debian's wine64 holds the 64-bit loader (/usr/lib/wine/wine64) and wineserver; velmar-cli's
# prefix is a 64-bit one, so the 32-bit half and its multiarch setup are not needed.
velmar_find_wine >/dev/null || needed+=(wine64)
[ ${#needed[@]} -eq 0 ] || velmar_install_packages "${needed[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmar-registry.XXXXXX")
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 "$XDG_RUNTIME_DIR"
echo "Creating a Wine prefix in $work/prefix"
velmar_wine_env "$work/prefix" 0
wine=$VELMAR_WINE
wineserver=$VELMAR_WINESERVER

cleanup() {
    "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$VELMAR_ROOT/tests/checks.sh"

# A guard against a Wine that hangs; no case relies on how long anything takes.
run_wine() {
    timeout 300 "$wine" "$@" >>"$work/wine.log" 2>&1
}

plain_key='HKLM\SOFTWARE\Microsoft\Microsoft Games\Train Simulator\1.0'

clear_registry() {
    timeout 300 "$wine" reg delete 'HKLM\SOFTWARE\Microsoft\Microsoft Games' /f >/dev/null 2>&1 || true
    timeout 300 "$wine" reg delete 'HKLM\SOFTWARE\Microsoft\Microsoft Games' /reg:32 /f >/dev/null 2>&1 || true
}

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
timeout 120 "$wineserver" -w
startup_listed "the root from the plain key, as a 32-bit prefix has it"

clear_registry
run_wine reg add "$plain_key" /v Path /t REG_SZ /d 'C:\Elsewhere' /f
run_wine reg add "$plain_key" /reg:32 /v Path /t REG_SZ /d "$install_win" /f
timeout 120 "$wineserver" -w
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
checks_summary
