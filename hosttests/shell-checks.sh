#!/bin/bash
# Checks of the built plug-in with Debian's own LV2 tools and the Standalone program.
#
#   shell-checks.sh lv2info    LV2_BUNDLE URI   lilv reads the bundle: identity and a stereo pair each way
#   shell-checks.sh jalv       LV2_BUNDLE URI   jalv runs the plug-in on a dummy JACK server
#   shell-checks.sh standalone PROGRAM          the Standalone starts and keeps running on a virtual display
#   shell-checks.sh standalone-state PROGRAM RUN_AND_CLOSE
#                                               a malformed stored state leaves the Standalone running at
#                                               its defaults
#   shell-checks.sh exports LIBRARY SYMBOL...   the shared library exports exactly these symbols
#
# Exits 77, which CTest reports as skipped, when a tool the check needs is not installed.
set -euo pipefail

skip_code=77

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

require_tools()
{
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null; then
            echo "SKIP: $tool is not installed" >&2
            exit "$skip_code"
        fi
    done
}

check_lv2info()
{
    local bundle uri=$2
    bundle=$(realpath "$1")
    require_tools lv2info
    [[ -d $bundle ]] || fail "no LV2 bundle at $bundle"

    local info
    info=$(LV2_PATH=$(dirname "$bundle") lv2info "$uri") || fail "lv2info cannot read $uri"
    echo "$info"

    grep -qE $'^\tName: +Vellomar$' <<< "$info" || fail "name is not Vellomar"
    grep -qE $'^\tAuthor: +Tarvik Software$' <<< "$info" || fail "author is not Tarvik Software"

    # One line per audio port, "in" or "out" with its channel, so that the comparison below is
    # exact: any extra, missing or unassigned audio port shows up as a difference.
    local audio_ports
    audio_ports=$(awk '
        function flush() { if (audio) print (input ? "in " : "out ") designation }
        /^\tPort [0-9]+:$/ { flush(); audio = 0; input = 0; designation = "none" }
        /lv2core#AudioPort$/ { audio = 1 }
        /lv2core#InputPort$/ { input = 1 }
        /^\t\tDesignation:/ { designation = $2; sub(/.*#/, "", designation) }
        END { flush() }' <<< "$info" | sort)

    local expected=$'in left\nin right\nout left\nout right'
    [[ $audio_ports == "$expected" ]] || fail "audio ports are"$'\n'"$audio_ports"$'\n'"expected"$'\n'"$expected"

    # lilv does not show the release; hosts that display a version read it from the description.
    grep -q 'doap:revision "1.0.0"' "$bundle/dsp.ttl" || fail "dsp.ttl does not declare release 1.0.0"
}

check_jalv()
{
    local bundle uri=$2
    bundle=$(realpath "$1")
    require_tools jalv jackd jack_wait jack_lsp
    [[ -d $bundle ]] || fail "no LV2 bundle at $bundle"

    scratch=$(mktemp -d)
    # A server name of its own lets this check run beside other JACK users and beside itself.
    export JACK_DEFAULT_SERVER="vellomar-check-$$"
    local client="vellomar-check"

    jackd --no-realtime -d dummy -r 48000 -p 512 > "$scratch/jackd.log" 2>&1 &
    jackd_pid=$!
    trap 'kill "$jackd_pid" 2> /dev/null; wait "$jackd_pid" 2> /dev/null; rm -rf "$scratch"' EXIT

    jack_wait --wait --timeout 10 > /dev/null || { cat "$scratch/jackd.log"; fail "jackd did not start"; }

    # jalv leaves at the end of its standard input; the sleep keeps it running meanwhile.
    (sleep 3) | LV2_PATH=$(dirname "$bundle") jalv -x -n "$client" "$uri" > "$scratch/jalv.log" 2>&1 &
    local jalv_pid=$!

    local ports="" attempt
    for attempt in $(seq 20); do
        ports=$(jack_lsp "$client" 2> /dev/null || true)
        [[ -n $ports ]] && break
        sleep 0.1
    done

    local jalv_status=0
    wait "$jalv_pid" || jalv_status=$?
    cat "$scratch/jalv.log"

    [[ $jalv_status -eq 0 ]] || fail "jalv exited with status $jalv_status"
    local expected
    expected=$(printf '%s:%s\n' "$client" audio_in_1 "$client" audio_in_2 "$client" audio_out_1 "$client" audio_out_2)
    [[ $(sort <<< "$ports") == "$expected" ]] || fail "JACK ports while running were"$'\n'"$ports"
}

check_standalone()
{
    local program=$1
    require_tools xvfb-run
    [[ -x $program ]] || fail "no Standalone program at $program"

    # Its settings file goes to a home of its own, and the program runs inside xvfb-run so that
    # the virtual display outlives it.
    HOME=$(mktemp -d) xvfb-run -a bash -c '
        "$1" &
        pid=$!
        sleep 3
        if ! kill -0 "$pid" 2> /dev/null; then
            wait "$pid"
            echo "FAIL: the Standalone stopped within 3 s (status $?)" >&2
            exit 1
        fi
        kill "$pid"
        wait "$pid" || true' standalone-check "$program"
}

# Runs the Standalone in a home of its own whose settings hold the given stored state (none when
# empty), closes its window as a user does once it has run for 3 s, and prints the state it saved
# on closing. Fails when it stops before it is closed or doesn't quit cleanly.
run_standalone_with_state()
{
    local program=$1 run_and_close=$2 stored=$3
    local home status=0 saved=""
    home=$(mktemp -d)
    mkdir "$home/.config"

    if [[ -n $stored ]]; then
        # The form of JUCE's PropertiesFile; the texts stored here need no XML escaping.
        printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n' \
            "$stored" > "$home/.config/Vellomar.settings"
    fi

    HOME=$home xvfb-run -a "$run_and_close" 3 Vellomar "$program" >&2 || status=$?

    if [[ $status -eq 0 ]]; then
        saved=$(sed -n 's/.*<VALUE name="filterState" val="\([^"]*\)".*/\1/p' "$home/.config/Vellomar.settings" 2> /dev/null)
    fi

    rm -rf "$home"
    [[ $status -eq 0 ]] || return 1
    echo "$saved"
}

check_standalone_state()
{
    local program=$1 run_and_close=$2
    require_tools xvfb-run
    [[ -x $program ]] || fail "no Standalone program at $program"
    [[ -x $run_and_close ]] || fail "no run-and-close program at $run_and_close"

    local defaults saved stored
    defaults=$(run_standalone_with_state "$program" "$run_and_close" "") || fail "the Standalone did not run and close"
    # The default state block is 110 bytes.
    [[ $defaults == 110.* ]] || fail "with nothing stored it saved \"$defaults\" rather than the default block"

    # The state block of a 1000 × 400 window, in JUCE's base-64 form. That it comes back as it went
    # shows that the Standalone does restore what it finds, so that the defaults below mean something.
    local valid='111.VMjLgXF....O+fWarAhckI2bo8la8HRLt.iHfTlai8FYo41Y8HRUTYTK3HxO9.BO0k1TzEFck8jarkmO7TWZSQWXzUFH2kFYzgVOhDCLv.iHffVYocFZz0iHz.CLh7hO77RcoMEcgQWYO4Fa44C.'
    saved=$(run_standalone_with_state "$program" "$run_and_close" "$valid") || fail "the Standalone did not run and close with a valid stored state"
    [[ $saved == "$valid" ]] || fail "a valid stored state came back as \"$saved\""

    for stored in "-1." "2147483647.abc" "${valid%?}"; do
        saved=$(run_standalone_with_state "$program" "$run_and_close" "$stored") \
            || fail "the Standalone did not run and close with the stored state \"$stored\""
        [[ $saved == "$defaults" ]] || fail "with the stored state \"$stored\" it opened at \"$saved\" rather than its defaults"
        echo "stored \"$stored\": ran, closed and saved the defaults"
    done
}

check_exports()
{
    local library=$1
    shift
    require_tools nm c++filt
    [[ -f $library ]] || fail "no shared library at $library"

    local exported expected
    exported=$(nm -D --defined-only "$library" | awk '{ print $NF }' | LC_ALL=C sort -u) || fail "nm cannot read $library"
    expected=$(printf '%s\n' "$@" | LC_ALL=C sort -u)
    echo "$library exports:"
    c++filt <<< "$exported"

    local unexpected missing
    unexpected=$(LC_ALL=C comm -23 <(echo "$exported") <(echo "$expected"))
    missing=$(LC_ALL=C comm -13 <(echo "$exported") <(echo "$expected"))
    [[ -z $unexpected ]] || fail "it also exports"$'\n'"$(c++filt <<< "$unexpected")"
    [[ -z $missing ]] || fail "it does not export"$'\n'"$missing"
}

case ${1:-} in
    lv2info) check_lv2info "$2" "$3" ;;
    jalv) check_jalv "$2" "$3" ;;
    standalone) check_standalone "$2" ;;
    standalone-state) check_standalone_state "$2" "$3" ;;
    exports) check_exports "${@:2}" ;;
    *)
        echo "usage: $0 lv2info|jalv BUNDLE URI, $0 standalone PROGRAM, $0 standalone-state PROGRAM RUN_AND_CLOSE," \
            "or $0 exports LIBRARY SYMBOL..." >&2
        exit 2
        ;;
esac
