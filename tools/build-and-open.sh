#!/bin/bash
# Builds Vellomar in Release (VST3, LV2 and the Standalone program) and opens the Standalone.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" --target Vellomar_VST3 Vellomar_LV2 Vellomar_Standalone

standalone=build/Vellomar_artefacts/Release/Standalone/Vellomar
if [[ -n ${DISPLAY:-} ]]; then
    exec "$standalone"
fi

echo "No display: running $standalone on a virtual one (xvfb-run). Stop it with Ctrl+C."
exec xvfb-run -a "$standalone"
