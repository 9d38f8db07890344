#!/usr/bin/env bash
# Builds the fuzz targets and runs each of them for a while.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGET names (default all). Exits non-zero when a target
# finds a crash, a sanitizer report, a broken property, a timeout or an out-of-memory; the
# inputs that did it are in BUILD/findings/TARGET/ and the logs in BUILD/logs/.
#
# Environment:
#   VELMAR_FUZZ_BUILD     build folder (default build/fuzz in the repository)
#   VELMAR_FUZZ_JOBS      targets run at the same time (default 1)
#   VELMAR_FUZZ_MAX_LEN   largest input the fuzzer makes, in bytes (default 16384)
#
# The committed seeds in fuzz/corpus/ are copied into BUILD/corpus/, which the runs grow and
# keep from one run to the next; the committed corpus is never written.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
if [[ $# -gt 0 ]]; then
    shift
fi
if ! [[ $seconds =~ ^[0-9]+$ ]] || [[ $seconds -eq 0 ]]; then
    echo "usage: fuzz/run.sh [SECONDS] [TARGET...]" >&2
    exit 2
fi

all_targets=(
    fuzz_number
    fuzz_find_text
    fuzz_quoted_name_and_comments
    fuzz_global_database
    fuzz_route_name
    fuzz_wine_registry
    fuzz_local_sections
    fuzz_world_file
    fuzz_track_database
    fuzz_text_encoding
    fuzz_pass_manifest
)
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    targets=("${all_targets[@]}")
fi

dictionary_of() {
    case $1 in
        fuzz_number) echo number ;;
        fuzz_wine_registry) echo wine ;;
        fuzz_pass_manifest) echo manifest ;;
        *) echo text ;;
    esac
}

build=${VELMAR_FUZZ_BUILD:-$root/build/fuzz}
jobs=${VELMAR_FUZZ_JOBS:-1}
max_len=${VELMAR_FUZZ_MAX_LEN:-16384}

# --- Tools -----------------------------------------------------------------------------------

fuzzer_runtime_present() {
    dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed"
}

cxx=""
for candidate in clang++ clang++-14; do
    if command -v "$candidate" >/dev/null; then
        cxx=$(command -v "$candidate")
        break
    fi
done
if [[ -z $cxx ]] || ! fuzzer_runtime_present; then
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
        echo "== installing clang and libclang-rt-14-dev"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            clang libclang-rt-14-dev
        cxx=$(command -v clang++ || command -v clang++-14)
    else
        echo "fuzz/run.sh needs clang++ and libclang-rt-14-dev (libFuzzer); install them" >&2
        exit 2
    fi
fi

# --- Build -----------------------------------------------------------------------------------

# A build folder configured from the project with VELMAR_FUZZ=ON (say by a preset) is built
# as it is; any other gets this folder configured on its own.
configured_from=""
if [[ -f $build/CMakeCache.txt ]]; then
    configured_from=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
fi
if [[ $configured_from != "$root" ]]; then
    generator=()
    if [[ ! -f $build/CMakeCache.txt ]] && command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    echo "== configuring $build"
    cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
fi
echo "== building"
mkdir -p "$build"
if ! cmake --build "$build" --target "${targets[@]}" >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    exit 2
fi

# --- Run -------------------------------------------------------------------------------------

logs=$build/logs
mkdir -p "$logs"

# Qt is built without frame pointers, so the fast unwinder turns the stack of an allocation made
# inside Qt into garbage from its third frame on; ASan keeps every distinct stack for good, and
# over a long run that alone outgrows -rss_limit_mb. Two frames keep the distinct stacks few and
# still name the allocating call. Replaying a finding by hand runs without this: full stacks.
export ASAN_OPTIONS="malloc_context_size=2${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

run_target() {
    local target=$1
    local binary
    binary=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
    if [[ -z $binary ]]; then
        echo "$target: not built" >"$logs/$target.log"
        echo 2 >"$logs/$target.status"
        return
    fi
    local corpus=$build/corpus/$target
    local findings=$build/findings/$target
    mkdir -p "$corpus" "$findings"
    cp -n "$here/corpus/$target/"* "$corpus/" 2>/dev/null || true
    local status=0
    "$binary" \
        -max_total_time="$seconds" \
        -timeout=5 \
        -rss_limit_mb=2048 \
        -max_len="$max_len" \
        -dict="$here/dict/$(dictionary_of "$target").dict" \
        -artifact_prefix="$findings/" \
        -print_final_stats=1 \
        "$corpus" >"$logs/$target.log" 2>&1 || status=$?
    echo "$status" >"$logs/$target.status"
}

summary() {
    local target=$1 status=$2
    local log=$logs/$target.log
    local done_line execs rate
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
    [[ -n $done_line ]] || done_line=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    local cov
    cov=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' <<<"$done_line")
    local verdict=ok
    [[ $status -eq 0 ]] || verdict="FINDING (exit $status, see $log)"
    printf '%-30s runs %10s  exec/s %7s  cov %5s  %s\n' "$target" "${execs:-?}" "${rate:-?}" \
        "${cov:-?}" "$verdict"
}

echo "== running ${#targets[@]} target(s), $seconds s each, $jobs at a time"
declare -A status_of
running=0
for target in "${targets[@]}"; do
    rm -f "$logs/$target.status"
    run_target "$target" &
    running=$((running + 1))
    if [[ $running -ge $jobs ]]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

failed=0
for target in "${targets[@]}"; do
    status=$(cat "$logs/$target.status" 2>/dev/null || echo 2)
    # An input left in the findings folder counts even if the exit status hid it.
    if compgen -G "$build/findings/$target/*" >/dev/null; then
        [[ $status -ne 0 ]] || status=1
    fi
    status_of[$target]=$status
    [[ $status -eq 0 ]] || failed=1
done

echo "== results"
for target in "${targets[@]}"; do
    summary "$target" "${status_of[$target]}"
done
if [[ $failed -ne 0 ]]; then
    echo "== findings are under $build/findings/; replay one by running the target on it:"
    for target in "${targets[@]}"; do
        for finding in "$build/findings/$target"/*; do
            [[ -e $finding ]] || continue
            echo "   $(find "$build" -type f -name "$target" -perm -u+x | head -n 1) $finding"
        done
    done
fi
exit "$failed"
