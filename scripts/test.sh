#!/usr/bin/env bash
# Installs what is missing, then configures, builds and tests every deliverable (linux64, linux32,
# win64, win32), the 64-bit Linux library built with clang (clang: the whole suite) and the
# sanitizer builds (asan: address and undefined behaviour over all suites;
# tsan: the suites in tests/threading; fuzz: a one-minute smoke of the collider fuzzer over its seed
# corpus, fuzz/README.md). linux64 and win64 are then installed into a temporary
# prefix and the example is built against the installed tree as a separate project
# (scripts/check-install.sh). Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

presets=(${KORV_PRESETS:-linux64 clang linux32 win64 win32 asan tsan fuzz})
jobs=$(nproc)
status=0
for preset in "${presets[@]}"; do
    echo "=== $preset ==="
    start=$(date +%s)
    if ! cmake --preset "$preset" >"build-$preset.log" 2>&1; then
        cat "build-$preset.log"; echo "configure failed: $preset"; status=1; break
    fi
    if ! cmake --build --preset "$preset" -j "$jobs" >>"build-$preset.log" 2>&1; then
        tail -n 60 "build-$preset.log"; echo "build failed: $preset"; status=1; break
    fi
    rm -f "build-$preset.log"
    if ! ctest --preset "$preset" -j "$jobs"; then
        echo "tests failed: $preset"; status=1
    fi
    if [ $status -eq 0 ] && { [ "$preset" = linux64 ] || [ "$preset" = win64 ]; }; then
        if ! scripts/check-install.sh "$preset"; then
            echo "install check failed: $preset"; status=1
        fi
    fi
    if [ -d "build/$preset/wineprefix" ]; then
        WINEPREFIX="$PWD/build/$preset/wineprefix" wineserver -k 2>/dev/null || true
        rm -f "build/$preset/wineprefix/.korv-server-stamp"
    fi
    echo "=== $preset: $(( $(date +%s) - start )) s ==="
    [ $status -eq 0 ] || break
done
exit $status
