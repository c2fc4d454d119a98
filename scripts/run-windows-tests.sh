#!/usr/bin/env bash
# Cross-builds the Windows libraries (scripts/build-windows-deps.sh), builds the windows-x86
# preset (32-bit DLLs and qnhost.exe, mingw-w64) and runs its tests under Wine, headless; the
# native build's qnhost, plug-ins and library file tests are built first and named to the
# preset (QN_NATIVE_BUILD), as the tests compare qnhost.exe's curve and process outputs with
# theirs and read the DLLs with the native reader, the scenarios of tests/differential run
# through both hosts, and at the end the DLLs' curve digests are compared with the native ones.
# Usage: scripts/run-windows-tests.sh [native build folder, default build/default]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows

build=build/windows-x86
native=${1:-build/default}

# The native side of the comparisons.
if [[ ! -f "$native/CMakeCache.txt" ]]; then
    cmake --preset default -B "$native"
fi
cmake --build "$native" -j2 --target qnhost DK_1BPShaper DK_2BPShaper DK_3BPShaper \
    curve_bits_tests library_file_tests qn_differential_subjects

scripts/build-windows-deps.sh
cmake --preset windows-x86 -DQN_NATIVE_BUILD="$(realpath "$native")"
cmake --build --preset windows-x86

# One Wine prefix inside the build folder, no debug chatter, no Mono or Gecko installers.
export WINEPREFIX="$PWD/$build/wine-prefix"
export WINEDEBUG=-all
export WINEARCH=win32
mkdir -p "$WINEPREFIX"

# The server is started detached from every pipe of ours: a wineserver that inherits ctest's
# output pipe keeps ctest waiting for it. -p keeps it up between the test programs.
stop_wineserver() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT
# It forks into the background once it accepts connections, so the prefix set-up after it
# finds it running.
setsid wineserver -p </dev/null >/dev/null 2>&1
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init </dev/null >/dev/null 2>&1

ctest --preset windows-x86

# One scenario, the same bits through qnhost.exe, the native qnhost and numpy.
/usr/bin/python3 tests/differential/compare_hosts.py --build "$native" --build "$build"

# The same inputs through the native libraries and through the DLLs: the digests must agree.
digests() { grep '^curve digest' | tr -d '\r'; }
native_digests=$("$native/tests/windows/curve_bits_tests" | digests)
windows_digests=$(wine "$build/tests/windows/curve_bits_tests.exe" </dev/null | digests)
echo "native:  ${native_digests//$'\n'/$'\n'         }"
echo "windows: ${windows_digests//$'\n'/$'\n'         }"
if [[ -z $native_digests || $native_digests != "$windows_digests" ]]; then
    echo "the DLLs' curve outputs differ from the native build's" >&2
    exit 1
fi
