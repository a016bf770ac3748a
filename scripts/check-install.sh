#!/usr/bin/env bash
# Installs one built preset (linux64 or win64, after its build) into a temporary prefix, moves the
# installed tree elsewhere, and checks it as a user of the library meets it:
#   - the tree holds only interface headers, the library files and the package files, and the
#     package files name no path of the build (so the moved tree still works);
#   - on Linux, the library's dynamic section names its soname and no run path into the build;
#   - every installed header compiles on its own, as C and as C++, with the installed include
#     directory alone;
#   - the example host program, copied out of the tree, builds as a separate project through the
#     CMake package (and on Linux once more through pkg-config), runs (the Windows one under wine),
#     and prints what the example prints.
# Usage: scripts/check-install.sh PRESET
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
preset=$1
build=$root/build/$preset
case $preset in
    linux64) windows=0 ;;
    win64)   windows=1 ;;
    *) echo "check-install.sh: no downstream check for preset '$preset'" >&2; exit 2 ;;
esac
[ -f "$build/CMakeCache.txt" ] || { echo "check-install.sh: $build is not built" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/korv-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install.sh ($preset): $*" >&2; exit 1; }

# Install, then move the tree: from here on nothing may depend on where it was installed.
cmake --install "$build" --prefix "$work/staged" >"$work/install.log"
mv "$work/staged" "$work/korv"
prefix=$work/korv

echo "installed tree ($preset):"
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) | tee "$work/files"
if [ $windows -eq 1 ]; then
    allowed='^(include/korv/[A-Za-z0-9_]+\.h|bin/korv\.dll|lib/libkorv\.dll\.a|lib/cmake/korv/korv[A-Za-z-]*\.cmake|lib/pkgconfig/korv\.pc)$'
else
    allowed='^(include/korv/[A-Za-z0-9_]+\.h|lib/libkorv\.so(\.[0-9]+)*|lib/cmake/korv/korv[A-Za-z-]*\.cmake|lib/pkgconfig/korv\.pc)$'
fi
if grep -Ev "$allowed" "$work/files"; then
    fail "the installed tree holds files other than headers, libraries and package files (above)"
fi
for f in lib/cmake/korv/korvConfig.cmake lib/cmake/korv/korvConfigVersion.cmake \
         lib/cmake/korv/korvTargets.cmake lib/pkgconfig/korv.pc; do
    [ -f "$prefix/$f" ] || fail "missing $f"
done
if grep -l -e "$root" -e "$work/staged" "$prefix"/lib/cmake/korv/* "$prefix"/lib/pkgconfig/korv.pc; then
    fail "package files above name a path of the build or of the install"
fi

if [ $windows -eq 0 ]; then
    [ -L "$prefix/lib/libkorv.so" ] && [ -L "$prefix/lib/libkorv.so.0" ] || fail "missing library links"
    readelf -d "$prefix/lib/libkorv.so.0" | tee "$work/dynamic" | grep -E 'SONAME|RPATH|RUNPATH' || true
    grep -q 'Library soname: \[libkorv\.so\.0\]' "$work/dynamic" || fail "soname is not libkorv.so.0"
    if grep -E 'RPATH|RUNPATH' "$work/dynamic" | grep -q -e "$root" -e build; then
        fail "the installed library has a run path into the build"
    fi
fi

# The compilers of the build: the same toolchain builds the downstream programs.
compiler() { sed -n "s|^set($1 \"\(.*\)\")\$|\1|p" "$build"/CMakeFiles/3*/CMake"$2"Compiler.cmake | head -n 1; }
cc=$(compiler CMAKE_C_COMPILER C)
cxx=$(compiler CMAKE_CXX_COMPILER CXX)
[ -n "$cc" ] && [ -n "$cxx" ] || fail "cannot tell the compilers of $build"
toolchain=$(sed -n 's|^CMAKE_TOOLCHAIN_FILE:[A-Z]*=||p' "$build/CMakeCache.txt")

headers=("$prefix"/include/korv/*.h)
[ -e "${headers[0]}" ] || fail "no headers installed"
for h in "${headers[@]}"; do
    name=korv/$(basename "$h")
    printf '#include <%s>\n' "$name" >"$work/header.c"
    cp "$work/header.c" "$work/header.cpp"
    "$cc" -std=c99 -Wall -Wextra -Werror -I"$prefix/include" -c "$work/header.c" -o /dev/null ||
        fail "$name does not compile on its own as C"
    "$cxx" -std=c++17 -Wall -Wextra -Werror -I"$prefix/include" -c "$work/header.cpp" -o /dev/null ||
        fail "$name does not compile on its own as C++"
done
echo "${#headers[@]} installed headers compile on their own as C and C++"

# What the example prints: its title, a header, a row every 0.5 s for 20 s (first half the
# iterative stepper, second half the exact one), then the largest joint-anchor gap. Under the exact
# stepper the chain's tip stays within the chain's length (2 m, and 3 % for the joints' give) of the
# pivot (0, 0, 3); the iterative stepper's 20 sweeps let the whipping chain stretch, a quarter at
# worst, so there it only has to stay within 30 %. The total energy never rises above its start
# (the balls lose energy in bounces), and in the end the joints hold to under a centimetre.
check_output() {
    awk -v file="$1" '
        function bad(why) { printf "%s: %s (line %d: %s)\n", file, why, NR, $0; failed = 1; exit 1 }
        NR == 1 { if ($0 != "chain of 20 links, 3 bouncing balls, step 0.010 s") bad("title"); next }
        NR == 3 { if ($1 != "t" || $3 != "stepper") bad("column header"); next }
        /^ *[0-9]+\.[0-9]+ / {
            first = rows == 0
            want = first ? "" : (rows <= 20 ? "quickstep" : "step")
            n = first ? 6 : 7
            t = $1; k = first ? 0 : 1
            if (NF != n || (k && $2 != want)) bad("row layout")
            if (t + 0 != rows * 0.5) bad("row time")
            for (i = 1 + k + 1; i <= NF; ++i) if ($i !~ /^-?[0-9]+\.[0-9]+$/) bad("not a finite number")
            x = $(2 + k); y = $(3 + k); z = $(4 + k); total = $(6 + k)
            reach = 2.0 * ($2 == "step" ? 1.03 : 1.3)
            if (x * x + y * y + (z - 3) * (z - 3) > reach * reach) bad("tip farther than the chain reaches")
            if (first) start = total
            else if (total > start + 1e-3 * start) bad("total energy rose")
            ++rows; next
        }
        /^largest joint-anchor gap: / { gap = $4; seen = 1; if (!(gap >= 0 && gap < 0.01)) bad("joints drifted apart")
                                      next }
        END {
            if (failed) exit 1
            if (rows != 41) { printf "%s: %d rows, not 41\n", file, rows; exit 1 }
            if (!seen) { printf "%s: no anchor gap line\n", file; exit 1 }
        }' "$1"
}

cp -r "$root/examples" "$work/src"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
configure=(-S "$work/src" -B "$work/by-cmake" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release
           -DCMAKE_PREFIX_PATH="$prefix")
if [ $windows -eq 1 ]; then
    # A Windows host ships its own runtime or links it in; linking it in keeps the run to korv.dll.
    configure+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_EXE_LINKER_FLAGS=-static)
fi
cmake "${configure[@]}" >"$work/by-cmake.log" 2>&1 || { cat "$work/by-cmake.log"; fail "find_package configure failed"; }
cmake --build "$work/by-cmake" >>"$work/by-cmake.log" 2>&1 || { cat "$work/by-cmake.log"; fail "find_package build failed"; }

if [ $windows -eq 0 ]; then
    "$work/by-cmake/korv_example" >"$work/out-cmake.txt" || fail "the example built through find_package failed"
    check_output "$work/out-cmake.txt" || fail "the example built through find_package printed the wrong thing"
    echo "find_package build: ok"

    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    flags=$(pkg-config --cflags --libs korv) || fail "pkg-config does not know korv"
    echo "pkg-config --cflags --libs korv: $flags"
    # shellcheck disable=SC2086 # the flags are words
    "$cxx" -std=c++17 -O2 "$work/src/chain.cpp" $flags -o "$work/chain-pc" || fail "pkg-config build failed"
    LD_LIBRARY_PATH=$prefix/lib "$work/chain-pc" >"$work/out-pc.txt" || fail "the example built through pkg-config failed"
    check_output "$work/out-pc.txt" || fail "the example built through pkg-config printed the wrong thing"
    cmp -s "$work/out-cmake.txt" "$work/out-pc.txt" || fail "the two downstream builds print different results"
    echo "pkg-config build: ok, the same output"
else
    # The build tree's private wine prefix; the DLL is found through WINEPATH in the installed bin.
    loader=$(sed -n 's|^set(KORV_WINE_LOADER \(.*\))$|\1|p' "$toolchain")
    export WINEPATH="Z:${prefix//\//\\}\\bin"
    "$root/cmake/wine-run.sh" "$build/wineprefix" "$loader" "$work/by-cmake/korv_example.exe" \
        >"$work/out-cmake.txt" || fail "the example built through find_package failed under wine"
    tr -d '\r' <"$work/out-cmake.txt" >"$work/out-cmake.unix"
    check_output "$work/out-cmake.unix" || fail "the example built through find_package printed the wrong thing"
    WINEPREFIX=$build/wineprefix wineserver -k 2>/dev/null || true
    rm -f "$build/wineprefix/.korv-server-stamp"
    echo "find_package build (mingw, run under wine): ok"
fi
