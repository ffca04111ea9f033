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

build_and_test()
{
    local build_dir=$1
    shift
    echo "=== $build_dir: $*"
    cmake -S . -B "$build_dir" -G Ninja -DVELLOMAR_BUILD_TESTS=ON "$@"
    cmake --build "$build_dir" --parallel "$jobs"
    run_tests "$build_dir"
}

# Extra build configurations, each in a build directory of its own and tested like the Release
# build, e.g.
#   build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DVELLOMAR_SANITIZERS=address,undefined
run_extra_configurations()
{
    :
}

build_and_test build -DCMAKE_BUILD_TYPE=Release
run_extra_configurations
