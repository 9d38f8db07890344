#!/usr/bin/env bash
# The window on a real X server (Xvfb), at 100 % and at 200 %:
#  - the built velmar, started on a copy of the demo installation, must open a window of the
#    layout's size; a screenshot of it is kept;
#  - caption_fit_test checks each control's place and that its caption fits, in the font the
#    window system gives the window, and keeps the window's own picture of itself.
#
# Usage: tests/screen/run-screen-test.sh [VELMAR [OUT_DIR [CAPTION_FIT_TEST]]]
#   VELMAR            default build/debug/src/velmar; a velmar.exe runs under Wine, with the
#                     DLLs and plug-ins of its own folder (an unpacked Windows zip)
#   OUT_DIR           where the PNG files go, default build/debug/screen
#   CAPTION_FIT_TEST  default: tests/caption_fit_test in VELMAR's build folder
# Installs Xvfb, xwd, xwininfo and ImageMagick with apt-get when they are missing and it runs as
# root. Ends with "N passed, N failed"; the exit status is 1 when any check failed.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

absolute() {
    echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}

if [ "${1:-}" != --inside-xvfb ]; then
    source "$here/../../scripts/setup.sh"

    velmar=${1:-$VELMAR_ROOT/build/debug/src/velmar}
    if [ ! -x "$velmar" ]; then
        echo "run-screen-test.sh: no velmar at $velmar; build it first or give its path" >&2
        exit 2
    fi
    velmar=$(absolute "$velmar")
    out=${2:-$VELMAR_ROOT/build/debug/screen}
    fit_test=${3:-$(dirname "$(dirname "$velmar")")/tests/caption_fit_test}
    [[ "$velmar" == *.exe && -z "${3:-}" ]] && fit_test+=.exe
    if [ ! -x "$fit_test" ]; then
        echo "run-screen-test.sh: no caption_fit_test at $fit_test; build it first or give its path" >&2
        exit 2
    fi
    fit_test=$(absolute "$fit_test")

    # The fonts too: what fits is measured in the font a fresh Debian desktop would give.
    velmar_install_packages xvfb xauth x11-apps x11-utils imagemagick fonts-dejavu-core
    # fonts-wine: the fonts that Wine gives Windows programs for the system's own.
    [[ "$velmar" == *.exe ]] && velmar_install_packages wine64 fonts-wine

    mkdir -p "$out"
    out=$(cd "$out" && pwd)
    work=$(mktemp -d "${TMPDIR:-/tmp}/velmar-screen.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    cp -r "$VELMAR_ROOT/examples/demo-msts" "$work/demo-msts"
    mkdir -m 700 "$work/xdg"

    status=0
    # A guard against a server or program that hangs; no check relies on how long anything takes.
    VELMAR=$velmar FIT_TEST=$fit_test OUT=$out WORK=$work XDG_RUNTIME_DIR=$work/xdg \
        timeout 600 xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
        bash "$here/run-screen-test.sh" --inside-xvfb || status=$?
    exit "$status"
fi

# From here on inside xvfb-run, with DISPLAY set.
source "$here/../../scripts/windows-env.sh"
run=()
demo=$WORK/demo-msts
if [[ "$VELMAR" == *.exe ]]; then
    VELMAR_WINE_DISPLAY=$DISPLAY velmar_wine_env "$WORK/prefix" 60
    trap '"$VELMAR_WINESERVER" -k >/dev/null 2>&1 || true' EXIT
    run=("$VELMAR_WINE")
    demo=$(velmar_wine_path "$demo")
    # The fit test is built beside the tests: a copy of it goes beside velmar.exe, whose folder
    # holds the DLLs and plug-ins it loads.
    cp -r "$(dirname "$VELMAR")" "$WORK/app"
    cp "$FIT_TEST" "$WORK/app/"
    VELMAR=$WORK/app/$(basename "$VELMAR")
    FIT_TEST=$WORK/app/$(basename "$FIT_TEST")
fi
picture() {
    if [ ${#run[@]} -eq 0 ]; then echo "$1"; else velmar_wine_path "$1"; fi
}

source "$here/../checks.sh"

convert=convert
[ -x /usr/bin/convert ] && convert=/usr/bin/convert

for percent in 100 200; do
    scale=$((percent / 100))
    export QT_SCALE_FACTOR=$scale
    # Wine keeps the Unix QT_ variables from Windows programs; these come through, unprefixed.
    export WINEQT_SCALE_FACTOR=$scale
    echo "# at $percent %"

    # The window as a route builder sees it most: after a Check of the demo route.
    "${run[@]}" "$VELMAR" --msts-root "$demo" route "Hollow Creek Line" check >"$WORK/velmar.log" 2>&1 &
    pid=$!
    info=
    for _ in $(seq 1 600); do
        if info=$(xwininfo -name Velmar 2>/dev/null) && grep -q 'Map State: IsViewable' <<<"$info"; then
            break
        fi
        info=
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$info" ]; then
        fail "velmar at $percent %: no window appeared: $(cat "$WORK/velmar.log")"
    else
        width=$(awk '/^ *Width:/ { print $2 }' <<<"$info")
        height=$(awk '/^ *Height:/ { print $2 }' <<<"$info")
        if [ "$width" -eq $((383 * scale)) ] && [ "$height" -eq $((440 * scale)) ]; then
            pass "velmar at $percent %: window of $width x $height pixels"
        else
            fail "velmar at $percent %: window of $width x $height pixels, expected $((383 * scale)) x $((440 * scale))"
        fi
        # Start-up fills the log after the window shows; give it a moment, for the picture only.
        sleep 1
        shot="$OUT/velmar-$percent.png"
        if xwd -silent -name Velmar | "$convert" xwd:- "$shot" && [ -s "$shot" ]; then
            pass "velmar at $percent %: screenshot $shot"
        else
            fail "velmar at $percent %: no screenshot"
        fi
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true

    fit_status=0
    "${run[@]}" "$FIT_TEST" "$demo" "$(picture "$OUT/caption-fit-$percent.png")" >"$WORK/fit.raw" 2>&1 ||
        fit_status=$?
    # A Windows program's standard output ends its lines with CR LF.
    tr -d '\r' <"$WORK/fit.raw" >"$WORK/fit.out"
    # Its own summary line gives way to the total below.
    grep -Ev '^[0-9]+ passed, [0-9]+ failed$' "$WORK/fit.out" || true
    summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$WORK/fit.out" | tail -n 1 || true)
    if [ -n "$summary" ]; then
        passed=$((passed + $(cut -d' ' -f1 <<<"$summary")))
        failed=$((failed + $(cut -d' ' -f3 <<<"$summary")))
    fi
    if [ -z "$summary" ] || { [ "$fit_status" -ne 0 ] && [ "$(cut -d' ' -f3 <<<"$summary")" -eq 0 ]; }; then
        fail "caption_fit_test at $percent % ended with status $fit_status"
    fi
done

# Where a window program has no console, velmar.exe --help shows the help in a dialog, in the
# fixed-pitch font so that its columns stay columns: at least 80 of them wide.
if [ ${#run[@]} -ne 0 ]; then
    unset QT_SCALE_FACTOR WINEQT_SCALE_FACTOR
    "${run[@]}" "$VELMAR" --help >"$WORK/help.log" 2>&1 &
    pid=$!
    info=
    for _ in $(seq 1 600); do
        if info=$(xwininfo -name Velmar 2>/dev/null) && grep -q 'Map State: IsViewable' <<<"$info"; then
            break
        fi
        info=
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$info" ]; then
        fail "velmar --help: no dialog appeared: $(cat "$WORK/help.log")"
    else
        sleep 1
        width=$(awk '/^ *Width:/ { print $2 }' <<<"$info")
        shot="$OUT/velmar-help.png"
        xwd -silent -name Velmar | "$convert" xwd:- "$shot" || true
        if [ "$width" -ge 560 ] && [ -s "$shot" ]; then
            pass "velmar --help: a dialog $width pixels wide, screenshot $shot"
        else
            fail "velmar --help: a dialog $width pixels wide, too narrow for the help's columns"
        fi
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
fi

# The window's own tests, on the real window system as well as offscreen, where ctest runs
# them: focus, keys, the clipboard and popups behave as a user meets them only here.
window_tests=$(dirname "$FIT_TEST")/window_tests
if [ ${#run[@]} -eq 0 ] && [ -x "$window_tests" ]; then
    unset QT_SCALE_FACTOR
    if QT_QPA_PLATFORM=xcb "$window_tests" >"$WORK/window.out" 2>&1; then
        pass "window_tests on the X server: $(grep -E '^\[  PASSED  \]' "$WORK/window.out")"
    else
        fail "window_tests on the X server: $(grep -E '^\[  FAILED  \]' "$WORK/window.out" | head -n 5)"
    fi
fi

checks_summary
