#!/bin/bash
# Runs a command on the caller's X display, or on a virtual one when there is none, so that
# tests which open plug-in windows also run on headless machines.
set -euo pipefail

if [[ -n "${DISPLAY:-}" ]]; then
    exec "$@"
fi

exec xvfb-run -a "$@"
