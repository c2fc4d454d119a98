#!/usr/bin/env bash
# Builds and runs every test in every preset, installing whatever the machine lacks first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows

# rtsan: qnhost validate with LLVM's RealtimeSanitizer watching the plug-ins' process calls.
for preset in default m32 asan rtsan; do
    echo "=== preset ${preset} ==="
    cmake --workflow --preset "${preset}"
done

# The qnhost end-to-end and Python tests (ctest labels qnhost and python) once more under a
# locale that writes decimals with a comma: numbers are read and printed without the locale.
echo "=== preset default under de_DE.UTF-8 ==="
if ! LC_ALL=de_DE.UTF-8 locale -k decimal_point 2>/dev/null | grep -qx 'decimal_point=","'; then
    echo "test-all: no de_DE.UTF-8 locale with a decimal comma (scripts/install-deps.sh makes it)" >&2
    exit 1
fi
LC_ALL=de_DE.UTF-8 ctest --preset default -L '^(qnhost|python)$'

# One scenario, the same bits through every host: the native and the 32-bit qnhost and the qn
# package against numpy and one another (qnhost.exe joins them in run-windows-tests.sh).
echo "=== the hosts compared ==="
/usr/bin/python3 tests/differential/compare_hosts.py --build build/default --qn --build build/m32

# Every fuzzer for a bounded time (60 s each) under the sanitizers; fails on any finding.
echo "=== fuzzers ==="
scripts/run-fuzzers.sh

# The host's own platform: 32-bit Windows DLLs, tested under Wine, compared with build/default.
echo "=== preset windows-x86 ==="
scripts/run-windows-tests.sh build/default

# The SDK as a module author meets it: installed, scaffolded, built and validated outside the
# tree for Linux and Windows, and packaged.
echo "=== SDK ==="
scripts/test-sdk.sh
