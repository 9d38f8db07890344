# Sourced by the scripts that run Velmar's Windows build under Wine: where Wine is, and a prefix
# of the build's own that holds no display, no debug output and no offer to install Mono or
# Gecko.

# The first of its arguments that is an executable file.
velmar_first_executable() {
    local candidate
    for candidate in "$@"; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

# Debian's wine64 puts the 64-bit loader and server under /usr/lib/wine.
velmar_find_wine() {
    velmar_first_executable /usr/lib/wine/wine64 "$(command -v wine64 || true)" \
        "$(command -v wine || true)"
}

velmar_find_wineserver() {
    velmar_first_executable /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver \
        "$(command -v wineserver || true)"
}

# velmar_wine_env PREFIX [SECONDS]: exports what Wine needs to run in PREFIX, starts the
# prefix's server so that it outlives each program by SECONDS (default: until it is told to
# end, wineserver -k), and creates the prefix when it is new. With the server running, each
# program after the first starts in well under a second. The server and the services the prefix
# starts hold none of the caller's output open. Sets VELMAR_WINE and VELMAR_WINESERVER.
velmar_wine_env() {
    VELMAR_WINE=$(velmar_find_wine)
    VELMAR_WINESERVER=$(velmar_find_wineserver)
    export WINEPREFIX=$1
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # Never the user's own display: a window that a test opens must not appear on it.
    export DISPLAY=${VELMAR_WINE_DISPLAY:-}
    mkdir -p "$WINEPREFIX"
    # Fails when the server runs already, which is as good.
    "$VELMAR_WINESERVER" "-p${2:-}" </dev/null >/dev/null 2>&1 || true
    if [ ! -f "$WINEPREFIX/.velmar-prefix" ]; then
        timeout 600 "$VELMAR_WINE" wineboot -i </dev/null >/dev/null 2>&1
        touch "$WINEPREFIX/.velmar-prefix"
    fi
}

# A Unix path as a Windows program sees it: drive Z: is the Unix root.
velmar_wine_path() {
    printf 'Z:%s' "${1//\//\\}"
}
