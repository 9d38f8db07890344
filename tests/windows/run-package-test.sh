#!/usr/bin/env bash
# The Windows packages as a user gets them, under Wine:
#  - the portable zip, unpacked into a folder of its own: its velmar-cli.exe gives the same logs,
#    work folders, route files and exit statuses as the Linux build on the same installations,
#    and the same saved log in the ANSI code page of Wine's locale;
#  - its velmar-cli.exe without --msts-root finds an installation recorded in Wine's registry;
#  - it holds the README written for Windows and the demo installation, which --demo copies into
#    the user's Documents, however read-only the unpacked one is, and never writes;
#  - the MSI installs silently for all users, its velmar-cli.exe runs, a newer MSI replaces it in
#    place, and it uninstalls without leaving a file behind; its Start menu entries start in the
#    user's Documents, one of them on the demo.
#
# Usage: tests/windows/run-package-test.sh WINDOWS_OUT LINUX_VELMAR_CLI
#   WINDOWS_OUT is what scripts/windows wrote (build/windows): the zip, the MSI, the staged
#   folder and the installer's file list.
# Ends with "N passed, N failed"; the exit status is 1 when any case failed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/scripts/windows-env.sh"

out=$(cd "$1" && pwd)
linux_cli=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
zip=$(ls "$out"/velmar-*-win64.zip)
msi=$(ls "$out"/velmar-*-win64.msi)
version=$(basename "$zip" -win64.zip)
version=${version#velmar-}

work=$(mktemp -d "${TMPDIR:-/tmp}/velmar-package.XXXXXX")
# The prefix links its Documents to the home folder's: a home of the test's own, so that --demo
# writes nothing into the user's.
export HOME=$work/home
mkdir -p "$HOME/Documents"
velmar_wine_env "$work/prefix" 60
cleanup() {
    "$VELMAR_WINESERVER" -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$root/tests/checks.sh"
wine_run() {
    timeout 600 "$VELMAR_WINE" "$@"
}

# The zip holds everything: no WINEPATH, so a DLL missing from it fails here.
unset WINEPATH
mkdir "$work/unpacked"
unzip -q "$zip" -d "$work/unpacked"
cli_exe=$work/unpacked/velmar-$version-win64/velmar-cli.exe

if [ "$(wine_run "$cli_exe" --version | tr -d '\r')" = "velmar-cli $version" ]; then
    pass "zip: velmar-cli.exe --version"
else
    fail "zip: velmar-cli.exe --version printed '$(wine_run "$cli_exe" --version 2>&1 || true)'"
fi

# --- What the zip holds beside the programs -----------------------------------------------

unpacked=$(dirname "$cli_exe")
readme=$unpacked/README.txt
if [ -f "$readme" ] && head -n 1 "$readme" | grep -q "^Velmar $version for Windows"$'\r$' &&
    [ "$(grep -c $'\r$' "$readme")" -eq "$(wc -l <"$readme")" ] &&
    grep -q 'velmar.exe' "$readme" && grep -q 'Kelvane\\backup\\<route folder>' "$readme" &&
    ! grep -qiE 'apt-get|debian|scripts/|!\[' "$readme"; then
    pass "zip: README.txt is the one for Windows, with CR LF line ends"
else
    fail "zip: README.txt: $(head -n 1 "$readme" 2>&1)"
fi
if [ -f "$unpacked/LICENSE.txt" ] && [ -f "$unpacked/Velmar demo.cmd" ] &&
    diff -r "$root/examples/demo-msts" "$unpacked/demo" >/dev/null; then
    pass "zip: LICENSE.txt, Velmar demo.cmd and the demo installation"
else
    fail "zip: the licence, the demo's command file or the demo installation is missing or differs"
fi

# --- Same results as the Linux build --------------------------------------------------------

# The demo, with a route whose display name has letters outside ASCII, so that the saved logs
# show the code pages; and a generated installation with many world files and five transform
# rows.
mkdir -p "$work/inputs"
cp -r "$root/examples/demo-msts" "$work/inputs/demo"
python3 - "$work/inputs/demo/routes/HCREEK" <<'EOF'
import pathlib, sys
route = pathlib.Path(sys.argv[1])
trk = next(p for p in route.iterdir() if p.suffix.lower() == ".trk")
text = trk.read_bytes().decode("utf-16")
trk.write_bytes(b"\xff\xfe" + text.replace("Hollow Creek Line", "Hollow Creek Líne – Süd").encode("utf-16-le"))
EOF
python3 "$root/bench/make-install.py" "$work/inputs/generated" --world-files 120 \
    --objects-per-file 40 --shapes 2000 --routes 3 --jobs 4 >/dev/null
transforms=()
index=0
while IFS=$'\t' read -r source target; do
    transforms+=(source "$index" "$source" target "$index" "$target")
    index=$((index + 1))
done <"$work/inputs/generated/bench-transforms.txt"

# compare NAME INPUT ACTION... : runs both builds on fresh copies of INPUT, saves the log after
# the actions, and compares standard output, exit status, the whole installation afterwards and
# the saved log (UTF-8 on Linux, the ANSI code page under Wine).
# With ARRANGE set, the function it names is called with each copy and a folder beside it, for
# what lies outside the installation; the links in both, and what the outside folders hold,
# must come out the same too.
compare() {
    local name=$1 input=$2
    shift 2
    rm -rf "$work/linux" "$work/windows" "$work/linux-outside" "$work/windows-outside"
    cp -r "$input" "$work/linux"
    cp -r "$input" "$work/windows"
    mkdir "$work/linux-outside" "$work/windows-outside"
    if [ -n "${ARRANGE:-}" ]; then
        "$ARRANGE" "$work/linux" "$work/linux-outside"
        "$ARRANGE" "$work/windows" "$work/windows-outside"
    fi
    local linux_status=0 windows_status=0
    (cd "$work" && "$linux_cli" --msts-root "$work/linux" --yes "$@" save "$work/linux.log") \
        >"$work/linux.out" 2>"$work/linux.err" </dev/null || linux_status=$?
    (cd "$work" && wine_run "$cli_exe" --msts-root "$(velmar_wine_path "$work/windows")" --yes \
        "$@" save "$(velmar_wine_path "$work/windows.log")") \
        >"$work/windows.out" 2>"$work/windows.err" </dev/null || windows_status=$?
    local problems=()
    [ "$linux_status" -eq "$windows_status" ] ||
        problems+=("exit status $linux_status on Linux, $windows_status under Wine")
    cmp -s "$work/linux.out" "$work/windows.out" || problems+=("the logs differ")
    # The manifest of the pass records the route files' times, which differ between the copies;
    # what it records of their content shows in the files it describes.
    # Pipes cannot be compared by their content; the listing below shows they are still pipes.
    local fifos=' is a fifo while file .* is a fifo$'
    diff -r -x pass.manifest "$work/linux" "$work/windows" >"$work/tree.diff" || true
    if grep -qv "$fifos" "$work/tree.diff"; then
        problems+=("the installations differ")
    fi
    diff -r "$work/linux-outside" "$work/windows-outside" >>"$work/tree.diff" ||
        problems+=("what lies outside differs")
    local side
    for side in linux windows; do
        (cd "$work/$side" && find . \( -type l -printf '%p -> %l\n' \) -o \( -type p -printf '%p is a pipe\n' \) |
            sed "s#$work/$side#OUT#" | LC_ALL=C sort) >"$work/$side.links"
    done
    cmp -s "$work/linux.links" "$work/windows.links" || problems+=("the links or pipes differ")
    local manifests=""
    [ -f "$work/linux/Kelvane/pass.manifest" ] && manifests+="linux"
    [ -f "$work/windows/Kelvane/pass.manifest" ] && manifests+="windows"
    [ "$manifests" != linux ] && [ "$manifests" != windows ] ||
        problems+=("only one of them has the manifest of its pass")
    if ! iconv -f UTF-8 -t "$ansi_code_page" "$work/linux.log" | cmp -s - "$work/windows.log"; then
        problems+=("the saved logs differ")
    fi
    if [ ${#problems[@]} -eq 0 ]; then
        pass "zip: same as Linux: $name"
    else
        fail "zip: same as Linux: $name: ${problems[*]}"
        diff <(tr -d '\r' <"$work/linux.out") <(tr -d '\r' <"$work/windows.out") | head -n 20 >&2 || true
        head -n 20 "$work/tree.diff" "$work/windows.err" >&2 || true
    fi
}

# The ANSI code page of Wine's locale, as Windows programs there get it.
ansi_code_page=CP$(wine_run reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP |
    tr -d '\r' | awk '$1 == "ACP" { print $3 }')
echo "Wine's ANSI code page: $ansi_code_page"

compare "start-up of the demo"  "$work/inputs/demo"
compare "Check of the demo, all sections" "$work/inputs/demo" \
    route "Hollow Creek Líne – Süd" all-sections source 0 A1t10mStrt target 0 -delete- check
compare "Check and Update of the demo" "$work/inputs/demo" route "Hollow Creek Líne – Süd" check update
compare "Check and Update of a generated route with transforms" "$work/inputs/generated" \
    route BENCH all-sections "${transforms[@]}" check update
compare "a route name that is not listed" "$work/inputs/demo" route "No Such Line"

# Links as a Linux user makes them for the prefix's drive: Kelvane leading out of the
# installation is refused before anything is written or deleted there; a route folder on another
# disk, and route files that are links, are followed, and the links stay links.
kelvane_elsewhere() {
    echo "someone's" >"$2/precious.txt"
    ln -s "$2" "$1/Kelvane"
}
work_folder_elsewhere() {
    echo "someone's" >"$2/precious.txt"
    mkdir -p "$1/Kelvane"
    ln -s "$2" "$1/Kelvane/tmp"
}
route_elsewhere() {
    local route world file
    mv "$1/routes/HCREEK" "$2/HCREEK"
    ln -s "$2/HCREEK" "$1/routes/HCREEK"
    mv "$2/HCREEK/tsection.dat" "$2/tsection.dat"
    ln -s "$2/tsection.dat" "$2/HCREEK/tsection.dat"
    world=$(find "$2/HCREEK" -maxdepth 1 -iname world)
    file=$(find "$world" -name '*.w' | LC_ALL=C sort | head -n 1)
    mv "$file" "$2/world-file.w"
    ln -s "$2/world-file.w" "$file"
}
# A Linux name with a backslash, which Windows cannot hold, beside the name after it.
backslash_name() {
    local world file
    world=$(find "$1/routes/HCREEK" -maxdepth 1 -iname world)
    file=$(find "$world" -name '*.w' | LC_ALL=C sort | head -n 1)
    cp "$file" "$world/w-a\\b.w"
    cp "$file" "$world/b.w"
}
# What is not a regular file where a route file belongs: a pipe, which must never block, and a
# folder.
world_file_pipe() {
    mkfifo "$(find "$1/routes/HCREEK" -maxdepth 1 -iname world)/w-000001+000001.w"
}
local_sections_folder() {
    rm "$1/routes/HCREEK/tsection.dat"
    mkdir "$1/routes/HCREEK/tsection.dat"
}
ARRANGE=world_file_pipe compare "a world file that is a pipe" "$work/inputs/demo" \
    route "Hollow Creek Líne – Süd" check
ARRANGE=local_sections_folder compare "tsection.dat a folder" "$work/inputs/demo" \
    route "Hollow Creek Líne – Süd" check update
ARRANGE=backslash_name compare "a world file whose name holds a backslash" "$work/inputs/demo" \
    route "Hollow Creek Líne – Süd" check
ARRANGE=kelvane_elsewhere compare "Kelvane a link out of the installation" "$work/inputs/demo" \
    route "Hollow Creek Líne – Süd" check
ARRANGE=work_folder_elsewhere compare "Kelvane\\tmp a link out of the installation" \
    "$work/inputs/demo" route "Hollow Creek Líne – Süd" check
ARRANGE=route_elsewhere compare "a route folder and route files that are links" \
    "$work/inputs/demo" route "Hollow Creek Líne – Süd" check update
ARRANGE=route_elsewhere compare "restore through links" "$work/inputs/demo" \
    route "Hollow Creek Líne – Süd" check update restore HCREEK
compare "a failed start-up" "$work/inputs/demo/routes"

# --- The demo -------------------------------------------------------------------------------

# The user's copy, wherever the prefix's Documents leads; nothing before the first --demo.
demo_copy() {
    find -L "$WINEPREFIX/drive_c/users" "$HOME" -type d -name 'Velmar demo' -print -quit 2>/dev/null
}
# Read-only, as Program Files is to a user: the copy must still be written by an Update.
chmod -R a-w "$unpacked/demo"
status=0
(cd "$work" && wine_run "$cli_exe" --demo --yes route "Hollow Creek Line" check update) \
    >"$work/demo.out" 2>&1 </dev/null || status=$?
copy=$(demo_copy)
if [ "$status" -eq 0 ] && [ -n "$copy" ] && grep -q 'Finished updating' "$work/demo.out" &&
    [ -d "$copy/Kelvane/backup/HCREEK" ] && diff -r "$root/examples/demo-msts" "$unpacked/demo" >/dev/null; then
    pass "zip: --demo copies the read-only demo into Documents and updates the copy alone"
else
    fail "zip: --demo (exit $status, copy '${copy:-none}'): $(tail -n 3 "$work/demo.out")"
fi
if [ -n "$copy" ]; then
    echo mine >"$copy/mine.txt"
    status=0
    (cd "$work" && wine_run "$cli_exe" --demo route "Hollow Creek Line" check) \
        >"$work/demo.out" 2>&1 </dev/null || status=$?
    if [ "$status" -eq 0 ] && [ -f "$copy/mine.txt" ] && grep -q 'No update needed' "$work/demo.out"; then
        pass "zip: a second --demo opens the same copy as it was left"
    else
        fail "zip: a second --demo (exit $status): $(tail -n 3 "$work/demo.out")"
    fi
fi
chmod -R u+w "$unpacked/demo"

# --- The registry ----------------------------------------------------------------------------

install_dir="$WINEPREFIX/drive_c/Program Files (x86)/Microsoft Games/Train Simulator"
mkdir -p "$(dirname "$install_dir")"
cp -r "$root/examples/demo-msts" "$install_dir"
wine_run reg add 'HKLM\SOFTWARE\Microsoft\Microsoft Games\Train Simulator\1.0' /reg:32 \
    /v Path /t REG_SZ /d 'C:\Program Files (x86)\Microsoft Games\Train Simulator' /f >/dev/null
status=0
(cd "$work" && wine_run "$cli_exe" route "Hollow Creek Line" check) >"$work/registry.out" 2>&1 ||
    status=$?
if [ "$status" -eq 0 ] && grep -q 'updated files are in Kelvane\\tmp' "$work/registry.out" &&
    [ -d "$install_dir/Kelvane/tmp" ]; then
    pass "zip: velmar-cli.exe finds the installation that Wine's registry records"
else
    fail "zip: the installation in Wine's registry (exit $status): $(tail -n 3 "$work/registry.out")"
fi

# --- The installer ---------------------------------------------------------------------------

program_files="$WINEPREFIX/drive_c/Program Files/Velmar"
# The MSI asks for the common Start menu (ALLUSERS=1), which Windows gives it; Wine's installer
# puts the entry into the user's own Start menu instead.
start_menu_entry() {
    local menu
    for menu in "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
        "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"; do
        [ -f "$menu/Velmar.lnk" ] && echo "$menu/Velmar.lnk"
        [ -f "$menu/Velmar demo.lnk" ] && echo "$menu/Velmar demo.lnk"
    done
    return 0
}
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# The versions of Velmar that the uninstaller entries list.
installed_version() {
    wine_run reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
        /^HKEY/ { if (name == "Velmar") print version; name = ""; version = "" }
        $1 == "DisplayName" { name = $3 }
        $1 == "DisplayVersion" { version = $3 }
        END { if (name == "Velmar") print version }' | sort | tr '\n' ' ' | sed 's/ $//'
}

if wine_run msiexec /i "$(velmar_wine_path "$msi")" /qn >/dev/null 2>&1 &&
    [ -f "$program_files/velmar.exe" ] && [ -f "$program_files/platforms/qwindows.dll" ] &&
    diff -r "$root/examples/demo-msts" "$program_files/demo" >/dev/null &&
    [ "$(start_menu_entry | wc -l)" -eq 2 ] && [ "$(installed_version)" = "$version" ] &&
    [ "$(msiinfo export "$msi" Property | tr -d '\r' | awk '$1 == "ALLUSERS" { print $2 }')" = 1 ]; then
    pass "msi: installs silently with its Start menu entry and its uninstaller entry"
else
    fail "msi: install: files $(ls "$program_files" 2>&1 | tr '\n' ' '), entry '$(installed_version)'"
fi
# Both entries start velmar.exe in the user's Documents, where Save can write; one on the demo.
shortcuts=$(msiinfo export "$msi" Shortcut | tr -d '\r' | awk -F'\t' 'NR > 3 { print $3 "|" $5 "|" $6 "|" $12 }' | LC_ALL=C sort)
expected_shortcuts=$(printf '%s\n' 'Velmar demo|[INSTALLDIR]velmar.exe|--demo|PersonalFolder' \
    'Velmar|[INSTALLDIR]velmar.exe||PersonalFolder' | LC_ALL=C sort)
if [ "$shortcuts" = "$expected_shortcuts" ]; then
    pass "msi: the Start menu entries Velmar and Velmar demo start in the user's Documents"
else
    fail "msi: the Start menu entries: $(tr '\n' ' ' <<<"$shortcuts")"
fi
if [ "$(wine_run "$program_files/velmar-cli.exe" --version | tr -d '\r')" = "velmar-cli $version" ]; then
    pass "msi: the installed velmar-cli.exe --version"
else
    fail "msi: the installed velmar-cli.exe --version"
fi

# A newer version, made from the same files, takes the older one's place.
newer=${version%.*}.$((${version##*.} + 1))
(cd "$out" && wixl -a x64 -D Version="$newer" -D SourceDir="stage/velmar-$version-win64" \
    -D IconFile=build/src/generated/velmar.ico -o "$work/newer.msi" \
    "$root/packaging/velmar.wxs" files.wxs)
if wine_run msiexec /i "$(velmar_wine_path "$work/newer.msi")" /qn >/dev/null 2>&1 &&
    [ "$(installed_version)" = "$newer" ] && [ -f "$program_files/velmar-cli.exe" ]; then
    pass "msi: a newer version upgrades the installed one in place"
else
    fail "msi: upgrade: installed versions '$(installed_version)'"
fi

if wine_run msiexec /x "$(velmar_wine_path "$work/newer.msi")" /qn >/dev/null 2>&1 &&
    [ ! -e "$program_files" ] && [ -z "$(start_menu_entry)" ] && [ -z "$(installed_version)" ]; then
    pass "msi: uninstalls cleanly"
else
    fail "msi: uninstall left: $(find "$program_files" 2>/dev/null | head -n 5 | tr '\n' ' ') $(start_menu_entry) entry '$(installed_version)'"
fi

checks_summary
