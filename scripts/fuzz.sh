#!/usr/bin/env bash
# Builds the libFuzzer targets of the request service and of the owner of a
# link (fuzz/) with clang-14 and runs them.
#   scripts/fuzz.sh                 the short run for CI: 60 seconds of each, from the seed corpora
#   scripts/fuzz.sh --long [RUNS [JOBS]]
#                                   the request fuzzer's long run: RUNS streams (10,000,000 by
#                                   default) shared by JOBS processes (1 by default), growing
#                                   build-fuzz/corpus-long across runs
#   scripts/fuzz.sh --long-owner [RUNS [JOBS]]
#                                   the owner fuzzer's long run: RUNS conversations (1,000,000 by
#                                   default) shared by JOBS processes (1 by default), growing
#                                   build-fuzz/corpus-owner-long across runs
#   scripts/fuzz.sh --coverage [CORPUS...]
#                                   replays the corpora (by default the seeds and the long
#                                   run's) in a coverage build and reports the request handlers
#   scripts/fuzz.sh --coverage-owner [CORPUS...]
#                                   the same for the owner fuzzer and the owner's code
# Fails when a fuzzer reports a crash, a leak, a timeout or a sanitizer finding,
# and says where the input that caused it was saved.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The request fuzzer: inputs above the stream the harness's socket pair
# holds are never made. The owner fuzzer: a conversation of thousands of ops.
declare -A max_len=([request_fuzzer]=8192 [owner_fuzzer]=4096)
declare -A dict=([request_fuzzer]=fuzz/request.dict [owner_fuzzer]=fuzz/owner.dict)
declare -A seeds=([request_fuzzer]=fuzz/corpus [owner_fuzzer]=fuzz/owner_corpus)
# One input takes milliseconds; one that takes this long waits out a deadline
# or hangs.
timeout_s=10
configure() {
    local folder=$1
    shift
    cmake -S "$root" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++-14 \
        -DQUORVEL_FUZZ=ON -DQUORVEL_GUI=OFF -DQUORVEL_TESTS=OFF "$@" >/dev/null
    cmake --build "$folder" --target request_fuzzer owner_fuzzer
}

# Runs a fuzzer with the common options; on a finding prints where the
# input went and fails.
fuzz() {
    local target=$1
    local log=$2
    shift 2
    local artifacts=$root/build-fuzz/artifacts
    mkdir -p "$artifacts"
    sandboxes "$(basename "$log" .log)"
    local status=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/fuzz/$target" -max_len="${max_len[$target]}" -timeout=$timeout_s \
        -dict="${dict[$target]}" -artifact_prefix="$artifacts/" -print_final_stats=1 "$@" \
        2>&1 | tee "$log" || status=$?
    if ((status == 72)); then
        echo "fuzz.sh: the run was interrupted; log: $log" >&2
        exit 130
    fi
    if ((status != 0)); then
        echo "fuzz.sh: the fuzzer found a fault (exit $status); log: $log" >&2
        grep -h 'Test unit written to' "$log" | sed 's/^/fuzz.sh: /' >&2 || true
        exit 1
    fi
}

# The harnesses' sandbox folders go here, one place per kind of run, so a
# short run beside a long one leaves the long one's folder alone: a run that
# stops on a finding leaves its folder behind, and the next of its kind
# clears it.
sandboxes() {
    export TMPDIR=$root/build-fuzz/sandbox-$1
    rm -rf "$TMPDIR"
    mkdir -p "$TMPDIR"
}

# A fresh scratch corpus seeded from the repository's, which a run never writes.
scratch_corpus() {
    local target=$1
    local folder=$2
    rm -rf "$folder"
    mkdir -p "$folder"
    cp "${seeds[$target]}"/* "$folder/"
}

# RUNS inputs shared by JOBS processes, each with a log and a sandbox of its
# own, all of them growing one corpus; `unit` names what an input is.
long_run() {
    local target=$1
    local name=$2
    local unit=$3
    local runs=$4
    local jobs=$5
    local corpus=build-fuzz/corpus-$name
    configure build-fuzz
    mkdir -p "$corpus"
    cp "${seeds[$target]}"/* "$corpus/"
    if ((jobs == 1)); then
        fuzz "$target" "build-fuzz/$name.log" -runs="$runs" "$corpus"
        return 0
    fi
    local pids=()
    for ((job = 1; job <= jobs; job++)); do
        fuzz "$target" "build-fuzz/$name-$job.log" -runs=$(((runs + jobs - 1) / jobs)) \
            "$corpus" >/dev/null &
        pids+=($!)
    done
    local failed=0
    for pid in "${pids[@]}"; do
        wait "$pid" || failed=1
    done
    grep -h 'number_of_executed_units' "build-fuzz/$name"-[0-9]*.log |
        awk -v unit="$unit" '{ total += $2 } END { printf "fuzz.sh: %d %s in all\n", total, unit }'
    return $failed
}

# Replays corpora in a coverage build and reports the files given.
coverage() {
    local target=$1
    local name=$2
    local long=$3
    shift 3
    local files=()
    while (($# > 0)) && [[ $1 != -- ]]; do
        files+=("$1")
        shift
    done
    shift
    local corpora=("$@")
    if ((${#corpora[@]} == 0)); then
        corpora=("${seeds[$target]}")
        [[ -d $long ]] && corpora+=("$long")
    fi
    local folder=build-fuzz-coverage
    configure "$folder" -DQUORVEL_FUZZ_COVERAGE=ON
    rm -f "$folder"/*.profraw
    sandboxes "$name"
    LLVM_PROFILE_FILE="$root/$folder/replay-%p.profraw" \
        "$folder/fuzz/$target" -runs=0 -max_len="${max_len[$target]}" "${corpora[@]}" \
        >"$folder/replay.log" 2>&1 || {
        tail -n 30 "$folder/replay.log" >&2
        echo "fuzz.sh: an input of the corpus fails; log: $folder/replay.log" >&2
        exit 1
    }
    llvm=/usr/lib/llvm-14/bin
    "$llvm/llvm-profdata" merge -sparse "$folder"/replay-*.profraw -o "$folder/replay.profdata"
    "$llvm/llvm-cov" report "$folder/fuzz/$target" \
        -instr-profile="$folder/replay.profdata" "${files[@]}"
}

case "${1:-}" in
"")
    configure build-fuzz
    scratch_corpus request_fuzzer build-fuzz/corpus-short
    fuzz request_fuzzer build-fuzz/short.log -max_total_time=60 build-fuzz/corpus-short
    scratch_corpus owner_fuzzer build-fuzz/corpus-owner-short
    fuzz owner_fuzzer build-fuzz/owner-short.log -max_total_time=60 build-fuzz/corpus-owner-short
    ;;
--long)
    long_run request_fuzzer long streams "${2:-10000000}" "${3:-1}"
    ;;
--long-owner)
    long_run owner_fuzzer owner-long conversations "${2:-1000000}" "${3:-1}"
    ;;
--coverage)
    shift
    coverage request_fuzzer coverage build-fuzz/corpus-long \
        link/brevok_serve.cpp link/brevok_files.cpp link/brevok_dirs.cpp link/request_stream.cpp \
        -- "$@"
    ;;
--coverage-owner)
    shift
    coverage owner_fuzzer coverage-owner build-fuzz/corpus-owner-long \
        core/owner.cpp core/owner_commands.cpp core/owner_surface.cpp core/front_ends.cpp \
        core/owner_messages.cpp core/driver.cpp -- "$@"
    ;;
*)
    sed -n '2,18p' "$0" >&2
    exit 2
    ;;
esac
