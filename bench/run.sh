#!/usr/bin/env bash
# Velmar's benchmark: measures Velmar against the physical limits of the machine it runs on.
#
#   bench/run.sh [--small] [--no-build] [--runs N] [--scratch DIR] [--world-files N]
#                [--target-mb MB] [--big-mb MB] [--seed S]
#
# Builds the Release preset, writes synthetic installations with bench/make-install.py into the
# scratch folder (reused when present and written with the same parameters), times each group of
# commands with hyperfine, alternating the commands of a group round by round, takes the peak
# memory of each Velmar command with GNU time, and prints medians, ratios and their targets.
# Nothing here fails on a figure: the exit status is 0 when everything ran. See bench/README.md.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BENCH_DIR="$REPO/bench"

usage() {
    cat <<'EOF'
Usage: bench/run.sh [OPTIONS]

  --small          a few small files and one run of each command: the smoke run
  --no-build       use the binaries in build/release as they are
  --runs N         timed runs of each command (default 5; 1 with --small)
  --scratch DIR    where the installations and copies go (default build/bench)
  --world-files N  world files of the large route (default 3000; 12 with --small)
  --target-mb MB   MiB of UTF-16 world text of the large route (default 600; 3 with --small)
  --big-mb MB      MiB of the route with one world file (default 100; 2 with --small)
  --seed S         seed of the generated installations (default 1)
  -h, --help       show this help

Environment:
  VELMAR_WINDOW_CMD  a command that runs the Check of route BENCH with "Check all track
                     sections" through the window and quits; run with bash -c and
                     QT_QPA_PLATFORM=offscreen, with VELMAR_BENCH_ROOT (the simulator root) and
                     VELMAR_BENCH_ROUTE (BENCH) set. By default the window runs the same
                     Check from its own command line.
EOF
}

small=0
build=1
runs=
scratch="$REPO/build/bench"
world_files=
target_mb=
big_mb=
seed=1
while [ $# -gt 0 ]; do
    case "$1" in
    --small) small=1 ;;
    --no-build) build=0 ;;
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --scratch) scratch=${2:?--scratch needs a folder}; shift ;;
    --world-files) world_files=${2:?--world-files needs a number}; shift ;;
    --target-mb) target_mb=${2:?--target-mb needs a number}; shift ;;
    --big-mb) big_mb=${2:?--big-mb needs a number}; shift ;;
    --seed) seed=${2:?--seed needs a value}; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
    esac
    shift
done

if [ "$small" -eq 1 ]; then
    : "${runs:=1}" "${world_files:=12}" "${target_mb:=3}" "${big_mb:=2}"
    warmup=0
else
    : "${runs:=5}" "${world_files:=3000}" "${target_mb:=600}" "${big_mb:=100}"
    warmup=1
fi
case "$runs" in '' | *[!0-9]* | 0) echo "run.sh: --runs needs a whole number above 0" >&2; exit 2 ;; esac
memory_runs=$((runs < 3 ? runs : 3))
startup_routes=500
startup_shapes_big=50000
startup_shapes_half=25000
large_shapes=15000

# --- Tools -----------------------------------------------------------------------------------

# The same installer as the README's commands.
source "$REPO/scripts/setup.sh"
velmar_install_packages hyperfine time python3 gcc

CLI="$REPO/build/release/src/velmar-cli"
WINDOW="$REPO/build/release/src/velmar"
if [ "$build" -eq 1 ]; then
    echo "== Building the Release preset"
    (cd "$REPO" && cmake --preset release >/dev/null && cmake --build build/release)
fi
if [ ! -x "$CLI" ]; then
    echo "run.sh: $CLI is missing; build it (cmake --preset release && cmake --build build/release)" >&2
    exit 1
fi

# --- Installations ---------------------------------------------------------------------------

mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
work="$scratch/bench-run"
rm -rf "$work"
mkdir -p "$work"
# The user-space copy that the Check is measured against beside cp, which copies in the kernel.
UCOPY="$work/ucopy"
cc -O2 -o "$UCOPY" "$BENCH_DIR/ucopy.c"

large="$scratch/install-${world_files}w-${target_mb}mb-big${big_mb}mb-s${seed}"
startup_big="$scratch/startup-${startup_shapes_big}shapes-${startup_routes}routes-s${seed}"
startup_half="$scratch/startup-${startup_shapes_half}shapes-${startup_routes}routes-s${seed}"

echo "== Installations in $scratch"
generation_started=$(date +%s.%N)
python3 "$BENCH_DIR/make-install.py" "$large" --reuse --seed "$seed" \
    --world-files "$world_files" --target-mb "$target_mb" --shapes "$large_shapes" \
    --routes 4 --half-route --one-file-mb "$big_mb"
python3 "$BENCH_DIR/make-install.py" "$startup_big" --reuse --seed "$seed" \
    --shapes "$startup_shapes_big" --routes "$startup_routes" --world-files 2 --objects-per-file 30
python3 "$BENCH_DIR/make-install.py" "$startup_half" --reuse --seed "$seed" \
    --shapes "$startup_shapes_half" --routes "$startup_routes" --world-files 2 --objects-per-file 30
generation_ended=$(date +%s.%N)

world="$large/routes/BENCH/world"
half_world="$large/routes/BENCHHALF/world"
big_file=$(find "$large/routes/BIGFILE/world" -maxdepth 1 -type f -name '*.w' | head -n 1)
[ -n "$big_file" ] || { echo "run.sh: no world file in $large/routes/BIGFILE/world" >&2; exit 1; }

transform_args=()
row=0
while IFS=$'\t' read -r source target; do
    [ -n "$source" ] || continue
    transform_args+=(source "$row" "$source" target "$row" "$target")
    row=$((row + 1))
done <"$large/bench-transforms.txt"

q() { printf '%q' "$1"; }
words() {
    local out="" word
    for word in "$@"; do out+="${out:+ }$(q "$word")"; done
    printf '%s' "$out"
}

cp_dest="$scratch/bench-cp-world"
cp_tdb_dest="$scratch/bench-cp-BENCH.tdb"
cp_big_dest="$scratch/bench-cp-big.w"
cmd_check_large=$(words "$CLI" --msts-root "$large" route BENCH all-sections "${transform_args[@]}" check)
cmd_check_half=$(words "$CLI" --msts-root "$large" route BENCHHALF all-sections "${transform_args[@]}" check)
cmd_check_big=$(words "$CLI" --msts-root "$large" route BIGFILE all-sections "${transform_args[@]}" check)
cmd_check_plain=$(words "$CLI" --msts-root "$large" route BENCH all-sections check)
# What a Check of the large route reads and writes: its world files and its track database.
# One command, so that taskset pins both copies.
cmd_cp_large="sh -c $(q "cp -r $(q "$world") $(q "$cp_dest") && cp $(q "$large/routes/BENCH/BENCH.tdb") $(q "$cp_tdb_dest")")"
ucopy_dest="$scratch/bench-ucopy"
cmd_ucopy_large="$(q "$UCOPY") $(q "$ucopy_dest") $(q "$world") $(q "$large/routes/BENCH/BENCH.tdb")"
cmd_cat_large="cat $(q "$world")/* > /dev/null"
cmd_cp_big="cp $(q "$big_file") $(q "$cp_big_dest")"
# Before each timed run (untimed): the previous run's output is removed, the Check's work folder
# or the copy, and sync writes everything out, so that no run waits for the write-back of
# another. The variant "check BENCH, full tmp" leaves the emptying to the Check itself.
prep_check="rm -f $(q "$large/Kelvane/tmp")/*; sync"
prep_cp_large="rm -rf $(q "$cp_dest") $(q "$cp_tdb_dest"); sync"
prep_cp_big="rm -f $(q "$cp_big_dest"); sync"
prep_ucopy="rm -rf $(q "$ucopy_dest"); sync"
prep_sync="sync"
# Check and Update in one run, on a copy of the large route. A real copy: Update keeps a route
# file that has no other name as a second name of it (a hard link), and one that has, as a
# copy, so a route made of hard links to the large one would time copies no route builder pays.
update_root="$scratch/bench-update"
prep_update="rm -rf $(q "$update_root") && mkdir -p $(q "$update_root/routes") && cp -al $(q "$large/global") $(q "$update_root/global") && cp -a $(q "$large/routes/BENCH") $(q "$update_root/routes/BENCH"); sync"
cmd_update_large=$(words "$CLI" --msts-root "$update_root" --yes route BENCH all-sections "${transform_args[@]}" check update)
# The restore of that Update: its backup set made untimed, by the same Check and Update.
prep_restore="$prep_update && $cmd_update_large >/dev/null && sync"
cmd_restore_large=$(words "$CLI" --msts-root "$update_root" --yes restore BENCH)
cmd_startup_big=$(words "$CLI" --msts-root "$startup_big")
cmd_startup_half=$(words "$CLI" --msts-root "$startup_half")
cmd_startup_large=$(words "$CLI" --msts-root "$large")

# --- Measuring -------------------------------------------------------------------------------

times="$work/times.tsv"
memory="$work/memory.tsv"
facts="$work/facts.tsv"
: >"$times"
: >"$memory"
: >"$facts"

fact() { printf '%s\t%s\n' "$1" "$2" >>"$facts"; }

# measure GROUP NAME PREPARE COMMAND [NAME PREPARE COMMAND ...]
# Runs every command of the group once per round, in turn, for $runs rounds (the first round
# with one warm-up run of each), and appends each timed run to $times.
measure() {
    local group=$1 round i
    shift
    local names=() prepares=() commands=()
    while [ $# -gt 0 ]; do
        names+=("$1"); prepares+=("${2:-true}"); commands+=("$3")
        shift 3
    done
    for ((round = 1; round <= runs; round++)); do
        printf '   %s: round %d of %d\n' "$group" "$round" "$runs"
        local args=(--shell=bash --output=null --runs 1 --style none
            --export-json "$work/$group-$round.json")
        if [ "$round" -eq 1 ] && [ "$warmup" -gt 0 ]; then args+=(--warmup "$warmup"); fi
        for i in "${!commands[@]}"; do
            args+=(--command-name "${names[i]}" --prepare "${prepares[i]}")
        done
        if ! hyperfine "${args[@]}" "${commands[@]}" >"$work/hyperfine.log" 2>&1; then
            echo "run.sh: hyperfine failed in $group:" >&2
            cat "$work/hyperfine.log" >&2
            exit 1
        fi
        python3 - "$work/$group-$round.json" >>"$times" <<'EOF'
import json, sys
for result in json.load(open(sys.argv[1]))["results"]:
    for t in result["times"]:
        print(f"{result['command']}\t{t!r}")
EOF
    done
}

# peak NAME COMMAND: runs the command $memory_runs times under GNU time, appends each peak
# resident set (KiB) to $memory; the first run's standard output is kept as NAME's log.
peak() {
    local name=$1 command=$2 r status
    for ((r = 1; r <= memory_runs; r++)); do
        local out=/dev/null
        [ "$r" -eq 1 ] && out="$work/log-$name.txt"
        status=0
        /usr/bin/time -f %M -o "$work/peak.txt" bash -c "$command" >"$out" 2>"$work/stderr-$name.txt" ||
            status=$?
        if [ "$status" -ne 0 ]; then
            echo "run.sh: '$name' exited with $status:" >&2
            cat "$work/stderr-$name.txt" >&2
            exit 1
        fi
        printf '%s\t%s\n' "$name" "$(tail -n 1 "$work/peak.txt")" >>"$memory"
    done
}

# What a Check left in the work folder, against the world files of its route.
check_facts() {
    local name=$1 route_world=$2
    local tmp="$large/Kelvane/tmp"
    local written local_file worlds
    written=$(find "$tmp" -maxdepth 1 -type f -iname '*.w' | wc -l)
    local_file=$(find "$tmp" -maxdepth 1 -type f -iname 'tsection.dat' | wc -l)
    worlds=$(find "$route_world" -maxdepth 1 -type f -iname '*.w' | wc -l)
    fact "$name" "wrote $written of $worlds world files and $local_file tsection.dat; log $(wc -l <"$work/log-$name.txt") lines"
}

echo "== Peak memory and a first run of each Velmar command"
peak "check BENCH" "$cmd_check_large"
check_facts "check BENCH" "$world"
peak "check BENCHHALF" "$cmd_check_half"
check_facts "check BENCHHALF" "$half_world"
peak "check BIGFILE" "$cmd_check_big"
check_facts "check BIGFILE" "$(dirname "$big_file")"
peak "start-up 50k" "$cmd_startup_big"
peak "start-up 25k" "$cmd_startup_half"
peak "start-up large" "$cmd_startup_large"

echo "== Timing ($runs rounds$([ "$warmup" -gt 0 ] && echo ", one warm-up run of each command first"))"
measure large \
    "check BENCH" "$prep_check" "$cmd_check_large" \
    "check BENCH, full tmp" "$prep_sync" "$cmd_check_large" \
    "cp world+tdb" "$prep_cp_large" "$cmd_cp_large" \
    "ucopy world+tdb" "$prep_ucopy" "$cmd_ucopy_large" \
    "cat world" "$prep_sync" "$cmd_cat_large" \
    "check BENCHHALF" "$prep_check" "$cmd_check_half"
# The same Check and copy pinned to the first 1, 2 and 4 of the cores this script may use, and
# on all of them: route builders' machines have few cores, and the speed of one is what counts.
mapfile -t usable_cpus < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
core_args=()
for cores in 1 2 4; do
    [ "$cores" -lt "${#usable_cpus[@]}" ] || continue
    cpus=$(IFS=,; echo "${usable_cpus[*]:0:cores}")
    on="$cores core$([ "$cores" -eq 1 ] || echo s)"
    core_args+=("check BENCH, $on" "$prep_check" "taskset -c $cpus $cmd_check_large"
        "cp world+tdb, $on" "$prep_cp_large" "taskset -c $cpus $cmd_cp_large")
    [ "$cores" -eq 1 ] && core_args+=("ucopy world+tdb, 1 core" "$prep_ucopy" "taskset -c $cpus $cmd_ucopy_large")
done
core_args+=("check BENCH, all cores" "$prep_check" "$cmd_check_large"
    "cp world+tdb, all cores" "$prep_cp_large" "$cmd_cp_large")
measure cores "${core_args[@]}"
rm -rf "$cp_dest" "$cp_tdb_dest" "$ucopy_dest"
fact "cores" "${#usable_cpus[@]} usable; pinned runs take the first of them: ${usable_cpus[*]:0:4}"
measure bigfile \
    "check BIGFILE" "$prep_check" "$cmd_check_big" \
    "cp big file" "$prep_cp_big" "$cmd_cp_big"
rm -f "$cp_big_dest"
measure update \
    "check update BENCH" "$prep_update" "$cmd_update_large" \
    "restore BENCH" "$prep_restore" "$cmd_restore_large" \
    "check BENCH, beside it" "$prep_check" "$cmd_check_large"
rm -rf "$update_root"
measure startup \
    "start-up 50k" "" "$cmd_startup_big" \
    "start-up 25k" "" "$cmd_startup_half" \
    "start-up large" "" "$cmd_startup_large"

# The window takes velmar-cli's actions on its command line; VELMAR_WINDOW_CMD may name another
# scripted run of it. Both run the same Check of the large route, transform rows included.
measure_window() {
    export VELMAR_BENCH_ROOT="$large" VELMAR_BENCH_ROUTE=BENCH QT_QPA_PLATFORM=offscreen
    local window_cmd=${VELMAR_WINDOW_CMD:-$(words "$WINDOW" --msts-root "$large" --quit route BENCH all-sections "${transform_args[@]}" check)}
    fact window "$window_cmd"
    fact "check cli" "the same Check as check BENCH"
    peak "check window" "$window_cmd"
    peak "check cli" "$cmd_check_large"
    measure window \
        "check window" "$prep_check" "$window_cmd" \
        "check cli" "$prep_check" "$cmd_check_large"
}
measure_window

# --- Report ----------------------------------------------------------------------------------

fact nproc "$(nproc)"
fact "installations" "$(awk -v a="$generation_started" -v b="$generation_ended" 'BEGIN { printf "written or found up to date in %.1f s", b - a }')"
fact "large route" "$world_files world files, $(du -sb "$world" | awk '{ printf "%.1f MiB", $1 / 1048576 }') in routes/BENCH/world"
fact "big file" "$(stat -c %s "$big_file" | awk '{ printf "%.1f MiB", $1 / 1048576 }') in routes/BIGFILE/world"
fact "runs" "$runs per command, warm-up $warmup"

python3 - "$times" "$memory" "$facts" <<'EOF'
import statistics, sys
from collections import defaultdict

times = defaultdict(list)
for line in open(sys.argv[1]):
    name, value = line.rstrip("\n").split("\t")
    times[name].append(float(value))
memory = defaultdict(list)
for line in open(sys.argv[2]):
    name, value = line.rstrip("\n").split("\t")
    memory[name].append(int(value))
facts = [line.rstrip("\n").split("\t", 1) for line in open(sys.argv[3])]

def median(name):
    return statistics.median(times[name]) if times.get(name) else None

print()
print("== Velmar benchmark")
for key, value in facts:
    print(f"{key + ':':<18}{value}")
print()
print(f"{'command':<24}{'median s':>10}{'min s':>10}{'max s':>10}{'runs':>6}")
for name, values in times.items():
    print(f"{name:<24}{statistics.median(values):>10.3f}{min(values):>10.3f}"
          f"{max(values):>10.3f}{len(values):>6}")

print()
print(f"{'ratio':<34}{'value':>8}  target")
def ratio(label, top, bottom, limit, factor=1.0):
    a, b = median(top), median(bottom)
    target = "(for reference)" if limit is None else f"<= {limit:g}"
    if a is None or b is None or b <= 0:
        print(f"{label:<34}{'n/a':>8}  {target}")
        return
    value = a / b
    verdict = "" if limit is None else ("  met" if value <= limit else "  MISSED")
    print(f"{label:<34}{value:>8.2f}  {target}{verdict}")
ratio("check BENCH / cp world+tdb", "check BENCH", "cp world+tdb", 0.6)
ratio("ucopy world+tdb / cp", "ucopy world+tdb", "cp world+tdb", None)
ratio("check BENCH / cat world", "check BENCH", "cat world", None)
ratio("check BENCH, full tmp / cp", "check BENCH, full tmp", "cp world+tdb", None)
ratio("check BENCH, full tmp / check", "check BENCH, full tmp", "check BENCH", 1.2)
ratio("check BENCH / check BENCHHALF", "check BENCH", "check BENCHHALF", 2.2)
ratio("check BIGFILE / cp big file", "check BIGFILE", "cp big file", 3.0)
ratio("start-up 50k / start-up 25k", "start-up 50k", "start-up 25k", 2.2)
ratio("check window / check cli", "check window", "check cli", 1.2)
ratio("check update / check BENCH", "check update BENCH", "check BENCH, beside it", 3.0)
ratio("check BENCH, 1 core / ucopy", "check BENCH, 1 core", "ucopy world+tdb, 1 core", 1.6)
# The Update alone is the Check and Update less the Check timed beside it.
update_alone = (median("check update BENCH") - median("check BENCH, beside it")
                if median("check update BENCH") and median("check BENCH, beside it") else None)
restore = median("restore BENCH")
if update_alone and restore and update_alone > 0:
    value = restore / update_alone
    print(f"{'restore / its Update':<34}{value:>8.2f}  <= 1.5  {'met' if value <= 1.5 else 'MISSED'}")
else:
    print(f"{'restore / its Update':<34}{'n/a':>8}  <= 1.5")

print()
print(f"{'per core':<16}{'check s':>10}{'cp s':>10}{'check / cp':>12}  target")
usable = int(next((v.split()[0] for k, v in facts if k == "cores"), "0"))
for label, limit in (("1 core", 2.2), ("2 cores", 1.3), ("4 cores", 1.2), ("all cores", 0.6)):
    a, b = median(f"check BENCH, {label}"), median(f"cp world+tdb, {label}")
    if a is None or b is None or b <= 0:
        why = f"  (this machine has {usable} usable: see all cores)" if usable else ""
        print(f"{label:<16}{'n/a':>10}{'n/a':>10}{'n/a':>12}  <= {limit:g}{why}")
        continue
    verdict = "met" if a / b <= limit else "MISSED"
    print(f"{label:<16}{a:>10.3f}{b:>10.3f}{a / b:>12.2f}  <= {limit:g}  {verdict}")

print()
print(f"{'peak memory (max RSS)':<22}{'median MiB':>11}{'min':>8}{'max':>8}  target")
def mib(kib):
    return kib / 1024
large = statistics.median(memory["check BENCH"]) if memory.get("check BENCH") else None
half = statistics.median(memory["check BENCHHALF"]) if memory.get("check BENCHHALF") else None
for name, values in memory.items():
    target = ""
    if name == "check BENCH":
        parts = [f"<= 256 MiB {'met' if mib(large) <= 256 else 'MISSED'}"]
        if half:
            parts.append(f"<= 1.5 x check BENCHHALF ({large / half:.2f} x) "
                         f"{'met' if large <= 1.5 * half else 'MISSED'}")
        target = "; ".join(parts)
    m = statistics.median(values)
    print(f"{name:<22}{mib(m):>11.1f}{mib(min(values)):>8.1f}{mib(max(values)):>8.1f}  {target}")
EOF
