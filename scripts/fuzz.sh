#!/usr/bin/env bash
# Builds the libFuzzer target of the request service (fuzz/) with clang-14 and
# runs it.
#   scripts/fuzz.sh                 the short run for CI: 60 seconds from the seed corpus
#   scripts/fuzz.sh --long [RUNS [JOBS]]
#                                   the long run: RUNS streams (10,000,000 by default)
#                                   shared by JOBS processes (1 by default), growing
#                                   build-fuzz/corpus-long across runs
#   scripts/fuzz.sh --coverage [CORPUS...]
#                                   replays the corpora (by default the seeds and the long
#                                   run's) in a coverage build and reports the request handlers
# Fails when the fuzzer reports a crash, a leak, a timeout or a sanitizer finding,
# and says where the input that caused it was saved.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# Inputs above the stream the harness's socket pair holds are never made.
max_len=8192
# One input takes milliseconds; one that takes this long waits out a deadline.
timeout_s=10

configure() {
    local folder=$1
    shift
    cmake -S "$root" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++-14 \
        -DQUORVEL_FUZZ=ON -DQUORVEL_GUI=OFF -DQUORVEL_TESTS=OFF "$@" >/dev/null
    cmake --build "$folder" --target request_fuzzer
}

# Runs the fuzzer with the common options; on a finding prints where the
# input went and fails.
fuzz() {
    local log=$1
    shift
    local artifacts=$root/build-fuzz/artifacts
    mkdir -p "$artifacts"
    sandboxes "$(basename "$log" .log)"
    local status=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        build-fuzz/fuzz/request_fuzzer -max_len=$max_len -timeout=$timeout_s \
        -dict=fuzz/request.dict -artifact_prefix="$artifacts/" -print_final_stats=1 "$@" \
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

# The harness's sandbox folders go here, one place per kind of run, so a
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
    local folder=$1
    rm -rf "$folder"
    mkdir -p "$folder"
    cp fuzz/corpus/* "$folder/"
}

case "${1:-}" in
"")
    configure build-fuzz
    scratch_corpus build-fuzz/corpus-short
    fuzz build-fuzz/short.log -max_total_time=60 build-fuzz/corpus-short
    ;;
--long)
    runs=${2:-10000000}
    jobs=${3:-1}
    configure build-fuzz
    mkdir -p build-fuzz/corpus-long
    cp fuzz/corpus/* build-fuzz/corpus-long/
    if ((jobs == 1)); then
        fuzz build-fuzz/long.log -runs="$runs" build-fuzz/corpus-long
        exit 0
    fi
    # Each job takes its share of the runs, has a sandbox and a log of its
    # own, and adds what it finds to the shared corpus.
    pids=()
    for ((job = 1; job <= jobs; job++)); do
        fuzz build-fuzz/long-$job.log -runs=$(((runs + jobs - 1) / jobs)) \
            build-fuzz/corpus-long >/dev/null &
        pids+=($!)
    done
    failed=0
    for pid in "${pids[@]}"; do
        wait "$pid" || failed=1
    done
    grep -h 'number_of_executed_units' build-fuzz/long-*.log |
        awk '{ total += $2 } END { printf "fuzz.sh: %d streams in all\n", total }'
    exit $failed
    ;;
--coverage)
    shift
    corpora=("$@")
    if ((${#corpora[@]} == 0)); then
        corpora=(fuzz/corpus)
        [[ -d build-fuzz/corpus-long ]] && corpora+=(build-fuzz/corpus-long)
    fi
    folder=build-fuzz-coverage
    configure "$folder" -DQUORVEL_FUZZ_COVERAGE=ON
    rm -f "$folder"/*.profraw
    sandboxes coverage
    LLVM_PROFILE_FILE="$root/$folder/replay-%p.profraw" \
        "$folder/fuzz/request_fuzzer" -runs=0 -max_len=$max_len "${corpora[@]}" \
        >"$folder/replay.log" 2>&1 || {
        tail -n 30 "$folder/replay.log" >&2
        echo "fuzz.sh: an input of the corpus fails; log: $folder/replay.log" >&2
        exit 1
    }
    llvm=/usr/lib/llvm-14/bin
    "$llvm/llvm-profdata" merge -sparse "$folder"/replay-*.profraw -o "$folder/replay.profdata"
    "$llvm/llvm-cov" report "$folder/fuzz/request_fuzzer" \
        -instr-profile="$folder/replay.profdata" \
        link/brevok_serve.cpp link/brevok_files.cpp link/brevok_dirs.cpp link/request_stream.cpp
    ;;
*)
    sed -n '2,12p' "$0" >&2
    exit 2
    ;;
esac
