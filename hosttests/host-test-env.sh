#!/bin/bash
# Runs a host test program the way the tests expect: on the caller's X display, or on a virtual
# one when there is none, and with HOME set to the build's test home. That home's ~/.lv2 holds
# only a link to the build's LV2 bundle, so a copy installed in the real home cannot stand in for it.
#
#   host-test-env.sh TEST_HOME COMMAND [ARGUMENT...]
set -euo pipefail

test_home=$1
shift

if [[ -n ${DISPLAY:-} ]]; then
    # The display's credentials must stay reachable once HOME has moved.
    export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
    HOME=$test_home exec "$@"
fi

HOME=$test_home exec xvfb-run -a "$@"
