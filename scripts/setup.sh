# Sourced by the other scripts: installs what the build needs, then configures and builds.
set -euo pipefail

VELMAR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VELMAR_BUILD="$VELMAR_ROOT/build/debug"
VELMAR_PACKAGES=(cmake ninja-build g++ qt6-base-dev libgtest-dev librsvg2-bin libxxhash-dev)

velmar_install_packages() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing ${missing[*]}" >&2
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Velmar needs these Debian packages. Install them with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
}

# VELMAR_WARNINGS_AS_ERRORS=1 (as CI sets it) makes every compiler warning fail the build.
velmar_build() {
    velmar_install_packages "${VELMAR_PACKAGES[@]}"
    local werror=OFF
    [ "${VELMAR_WARNINGS_AS_ERRORS:-0}" = 1 ] && werror=ON
    # A configured build folder reconfigures itself when a CMakeLists.txt changes; configuring it
    # again by hand would only cost time. Only a change of the warnings setting needs it.
    if [ ! -f "$VELMAR_BUILD/build.ninja" ] ||
        ! grep -qx "CMAKE_COMPILE_WARNING_AS_ERROR:[A-Z]*=$werror" "$VELMAR_BUILD/CMakeCache.txt"; then
        cmake --preset debug -S "$VELMAR_ROOT" -DCMAKE_COMPILE_WARNING_AS_ERROR=$werror >/dev/null
    fi
    cmake --build "$VELMAR_BUILD"
}
