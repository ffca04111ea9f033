#!/bin/bash
# Builds Vellomar in Release and runs every test: the unit tests, the host tests that load the
# built VST3 and LV2 bundles, and the checks with Debian's LV2 tools and the Standalone program.
# Then builds and tests each extra configuration below.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=$(nproc)

run_tests()
{
    local build_dir=$1
    # One virtual display for the whole run when there is no real one: plug-in windows need it,
    # and a single server avoids starting one per test.
    if [[ -z ${DISPLAY:-} ]]; then
        xvfb-run -a ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
    else
        ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
    fi
}

# Runs one fuzz target of build-fuzz for a minute with the project's caps: its dictionary, its
# corpus directory under build-fuzz, its seed corpus, and the prefix of its crashing inputs' names.
fuzz_for_a_minute()
{
    local target=$1 dictionary=$2 corpus=$3 seeds=$4 artifact_name=$5
    mkdir -p "build-fuzz/$corpus" build-fuzz/artifacts
    ASAN_OPTIONS="halt_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        "build-fuzz/fuzz/$target" -max_total_time=60 -timeout=10 -max_len=4096 \
        -malloc_limit_mb=64 -rss_limit_mb=2048 -dict="$dictionary" \
        -artifact_prefix="build-fuzz/artifacts/$artifact_name" "build-fuzz/$corpus" "$seeds"
}

# Extra build configurations, each in a build directory of its own.
run_extra_configurations()
{
    local display=()
    if [[ -z ${DISPLAY:-} ]]; then
        display=(xvfb-run -a)
    fi

    # The unit tests under ThreadSanitizer: the concurrency test runs the audio, message and state
    # threads together on one processor, and the rest take a few seconds more. Only VellomarTests
    # is built: the plug-in formats and host tests add nothing under it.
    echo "=== build-tsan: ThreadSanitizer, unit tests"
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLOMAR_SANITIZERS=thread \
        -DVELLOMAR_BUILD_BENCHMARKS=OFF
    cmake --build build-tsan --parallel "$jobs" --target VellomarTests
    TSAN_OPTIONS="halt_on_error=1:history_size=4" "${display[@]}" build-tsan/tests/VellomarTests

    # The unit tests under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, every
    # report fatal.
    echo "=== build-asan: AddressSanitizer and UndefinedBehaviorSanitizer, unit tests"
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLOMAR_SANITIZERS=address,undefined \
        -DVELLOMAR_BUILD_BENCHMARKS=OFF
    cmake --build build-asan --parallel "$jobs" --target VellomarTests
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        "${display[@]}" build-asan/tests/VellomarTests

    # A minute of fuzzing for each target, each from its own seed corpus: the state restore, and
    # the forms JUCE's wrappers carry the state in (the VST3 chunk's trailer, the base-64 text).
    # New inputs and any crashing input land in build-fuzz, never in the source tree; a crashing
    # input's name says which target it crashed. The allocation cap makes an allocation sized by a
    # number in a project's bytes, rather than by the bytes, a finding.
    echo "=== build-fuzz: libFuzzer on the state restore and on the host state forms"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELLOMAR_BUILD_FUZZERS=ON -DVELLOMAR_SANITIZERS=address,undefined \
        -DVELLOMAR_BUILD_TESTS=OFF -DVELLOMAR_BUILD_BENCHMARKS=OFF
    cmake --build build-fuzz --parallel "$jobs" --target VellomarStateFuzzer VellomarHostStateFormatsFuzzer
    fuzz_for_a_minute VellomarStateFuzzer fuzz/state.dict corpus fuzz/corpus ""
    fuzz_for_a_minute VellomarHostStateFormatsFuzzer fuzz/host-formats.dict corpus-host-formats \
        fuzz/corpus-host-formats host-formats-

    # The Release build above built the benchmarks; a short run shows they still start and finish.
    # Their figures mean nothing on a shared CI machine.
    echo "=== build: benchmarks, smoke run"
    "${display[@]}" build/bench/VellomarBenchmarks --benchmark_min_time=0.05
}

# The Release build first, since the extra configurations use its benchmarks; its CTest run
# last, so that CTest's summary of every test is what a run ends with.
echo "=== build: -DCMAKE_BUILD_TYPE=Release"
cmake -S . -B build -G Ninja -DVELLOMAR_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
run_extra_configurations
run_tests build
