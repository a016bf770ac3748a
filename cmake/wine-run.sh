#!/usr/bin/env bash
# Runs one Windows test program under wine: wine-run.sh PREFIX LOADER PROGRAM [ARGS...]
# The first call in a build tree creates the prefix; every call makes sure a wine server is up
# before the program starts, with the server's streams on /dev/null, so that the test runner does
# not wait for output that the long-lived server keeps open.
set -u
prefix=$1; loader=$2; shift 2
export WINEPREFIX=$prefix
export WINEDEBUG=-all,err+module
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$(dirname "$prefix")"
(
    flock 9
    if [ ! -f "$prefix/.korv-ready" ]; then
        mkdir -p "$prefix"
        wineboot -i </dev/null >/dev/null 2>&1 9>&-
        # wineboot leaves a server with the default few seconds of persistence; a second
        # server cannot start beside it, so wait for it to end before starting ours below.
        wineserver -w </dev/null >/dev/null 2>&1 9>&-
        rm -f "$prefix/.korv-server-stamp"
        touch "$prefix/.korv-ready"
    fi
    # -p30: the server lingers 30 s after its last client. A test that started less than 20 s ago
    # proves it is still up, so only then is the start-up skipped.
    stamp="$prefix/.korv-server-stamp"
    now=$(date +%s)
    last=$(cat "$stamp" 2>/dev/null || echo 0)
    if [ $((now - last)) -ge 20 ]; then
        wineserver -p30 </dev/null >/dev/null 2>&1 9>&-
        "$loader" cmd /c exit </dev/null >/dev/null 2>&1 9>&-
    fi
    echo "$now" >"$stamp"
) 9>"$prefix.lock"
# Not exec'd: a program that wine itself lets die by a signal (a Windows crash ends with status
# 5 instead) is named on stderr, then the signal is raised again so the test runner sees it.
# Under a loaded machine the 32-bit loader now and then dies by SIGSEGV while tearing down a
# process whose program has already finished (its test report printed in full); such a death is
# wine's, not the program's, so the program is run again after a pause, twice at most. A test
# program always prints its report, so a run that fails having printed nothing at all never
# reached the program (seen once in win64: three failures in a row within 0.05 s, with no
# output); it too is run again. The report is kept in a file until the program ends so that an
# empty one can be told apart; the test runner shows the output only once the program has ended.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
status=0
for attempt in 1 2 3; do
    "$loader" "$@" >"$out"
    status=$?
    cat "$out"
    if [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then
        echo "wine-run.sh: $loader $1 ended by signal $((status - 128)) (attempt $attempt)" >&2
    elif [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
        echo "wine-run.sh: $loader $1 ended with status $status having printed nothing (attempt $attempt)" >&2
    else
        break
    fi
    sleep 1
done
rm -f "$out"
if [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then
    trap - "$((status - 128))"
    kill -s "$((status - 128))" $$
fi
exit "$status"
