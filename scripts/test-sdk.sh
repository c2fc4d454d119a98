#!/usr/bin/env bash
# Tries the SDK the way a module author meets it. Installs the default, m32 and windows-x86
# builds to temporary prefixes and, from a temporary folder with an environment that leads
# nowhere into this tree: scaffolds a module with the installed qnhost, builds it and passes
# its own ctest (which validates it), builds its Windows DLL, checks the export table and
# passes the project's windows-x86 ctest (the SDK's qnhost.exe validating it under Wine),
# builds it from the m32 SDK and with pkg-config, compiles <qn/abi.h> alone as C11 for -m32
# and -m64, and makes and inspects the packages. Everything temporary is removed at the end.
# Usage: scripts/test-sdk.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD

scripts/install-deps.sh --windows
scripts/build-windows-deps.sh  # what the windows-x86 build links; a no-op once built

work=$(mktemp -d "${TMPDIR:-/tmp}/qn-sdk-test.XXXXXX")
# A Wine of our own for the Windows SDK's qnhost.exe, stopped before its folder goes.
wine_env=(WINEPREFIX="$work/wine" WINEDEBUG=-all WINEARCH=win32)
trap 'env "${wine_env[@]}" wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

fail() {
    echo "test-sdk: $*" >&2
    exit 1
}
step() { echo "--- $*"; }

# A command run as a stranger to this tree would: a clean environment, from the work folder.
clean() {
    (cd "$work" && env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" TMPDIR="$work" \
        LANG=C.UTF-8 "$@")
}

for preset in default m32 windows-x86; do
    step "build and install ${preset}"
    cmake --preset "${preset}" >/dev/null
    cmake --build --preset "${preset}" >/dev/null
    cmake --install "build/${preset}" --prefix "$work/sdk-${preset}" >/dev/null
done
default_sdk=$work/sdk-default
windows_sdk=$work/sdk-windows-x86
m32_sdk=$work/sdk-m32

step "nothing installed refers to the source or build tree"
if grep -rlF -e "$tree" "$default_sdk" "$windows_sdk" "$m32_sdk"; then
    fail "the files above name $tree"
fi
for sdk in "$default_sdk" "$windows_sdk" "$m32_sdk"; do
    [[ -f $sdk/lib/cmake/QNFramework/QNFrameworkConfig.cmake ]] || fail "no CMake package in $sdk"
    [[ -f $sdk/lib/pkgconfig/qn-framework.pc ]] || fail "no qn-framework.pc in $sdk"
    [[ -f $sdk/share/qn/toolchains/mingw-i686.cmake ]] || fail "no toolchain file in $sdk"
done
[[ -x $default_sdk/bin/qnhost ]] || fail "no bin/qnhost in the default SDK"
[[ -f $windows_sdk/bin/qnhost.exe ]] || fail "no bin/qnhost.exe in the Windows SDK"

step "the qn Python package of the default SDK, with only PYTHONPATH set"
clean env PYTHONPATH="$default_sdk/lib/python3/dist-packages" /usr/bin/python3 - \
    "$default_sdk/lib/qn/plugins/DK_3BPShaper.so" <<'EOF'
import sys
import numpy as np
import qn
control = np.linspace(0, 1, 9, dtype=np.float32)
for isolated in (False, True):
    out = qn.load(sys.argv[1], isolated=isolated).make().process({"control": control})
    if not np.array_equal(out["Output"], control):  # the default corners: 0, 2.5, ... 10 volts
        sys.exit("qn: DK_3BPShaper gave %s" % out["Output"])
if qn.validate(sys.argv[1], only="^open$")["passed"] != 1:
    sys.exit("qn.validate: the shaper did not pass open")
EOF

step "qnhost new, then the default preset: build and the project's own ctest"
next=$(clean "$default_sdk/bin/qnhost" new MyMixer --inputs 3)
grep -qxF "  export QN_SDK=$default_sdk" <<<"$next" || fail "qnhost new names no SDK: $next"
project=$work/MyMixer
tests=$(clean bash -c "cd MyMixer && export QN_SDK='$default_sdk' &&
    cmake --preset default >/dev/null && cmake --build --preset default >/dev/null &&
    ctest --preset default")
echo "$tests" | grep -E "validate_MyMixer .*Passed" >/dev/null || fail "validation did not run: $tests"
plugin=$project/build/default/plugins/MyMixer.so
exports=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort | tr '\n' ' ')
[[ $exports == "getModuleProperties makeModule " ]] || fail "MyMixer.so exports: $exports"

step "the windows-x86 preset against the Windows SDK: the DLL's export table"
clean bash -c "cd MyMixer && export QN_SDK='$windows_sdk' &&
    cmake --preset windows-x86 >/dev/null && cmake --build --preset windows-x86 >/dev/null"
cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL="$project/build/windows-x86/plugins/MyMixer.dll" \
    -P tests/windows/check_dll.cmake

step "the project's own ctest for windows-x86: the Windows SDK's qnhost.exe validates the DLL under Wine"
# The server and the prefix's services start detached: one started by a test would inherit
# ctest's output pipe and keep ctest waiting.
mkdir -p "$work/wine"
clean env "${wine_env[@]}" setsid wineserver -p </dev/null >/dev/null 2>&1
clean env "${wine_env[@]}" WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init \
    </dev/null >/dev/null 2>&1
tests=$(clean env "${wine_env[@]}" bash -c "cd MyMixer && ctest --preset windows-x86")
echo "$tests" | grep -E "validate_MyMixer .*Passed" >/dev/null ||
    fail "the DLL was not validated: $tests"
clean env "${wine_env[@]}" wineserver -k

step "the m32 SDK with its toolchain file: a 32-bit plug-in; without it: refused"
clean cmake -S MyMixer -B MyMixer/build/m32 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$m32_sdk/share/qn/toolchains/linux-m32.cmake" \
    -DCMAKE_PREFIX_PATH="$m32_sdk" >/dev/null
clean cmake --build MyMixer/build/m32 >/dev/null
readelf -h "$project/build/m32/plugins/MyMixer.so" | grep -q "ELF32" || fail "not a 32-bit plug-in"
for wrong in "-DCMAKE_PREFIX_PATH=$m32_sdk" "-DQNFramework_DIR=$windows_sdk/lib/cmake/QNFramework"; do
    if clean cmake -S MyMixer -B "$work/wrong-sdk" "$wrong" >"$work/wrong.log" 2>&1; then
        fail "a native build accepted a foreign SDK ($wrong)"
    fi
    grep -q QNFramework "$work/wrong.log" || fail "no word on QNFramework: $(cat "$work/wrong.log")"
    rm -rf "$work/wrong-sdk"
done

step "pkg-config: a program linked with the framework, and the module built as a plug-in"
pc="PKG_CONFIG_PATH=$default_sdk/lib/pkgconfig"
cat >"$work/tiny.cpp" <<'EOF'
#include <qn/QNModule_base.h>
int main() {
    QNModule_base module(nullptr, nullptr);
    return module.getPlugRecord()->magic == QN_PLUG_MAGIC && module.getSampleClock() == 0 ? 0 : 1;
}
EOF
clean env "$pc" bash -c 'c++ -std=c++20 tiny.cpp $(pkg-config --cflags --libs qn-framework) -o tiny'
clean ./tiny
clean env "$pc" bash -c 'c++ -std=c++20 -O2 -shared -fPIC -fvisibility=hidden MyMixer/src/MyMixer.cpp \
    $(pkg-config --cflags qn-framework) \
    -Wl,--whole-archive $(pkg-config --variable=entry_points qn-framework) -Wl,--no-whole-archive \
    $(pkg-config --libs qn-framework) \
    -Wl,--version-script=$(pkg-config --variable=version_script qn-framework) -o MyMixer-pc.so'
clean "$default_sdk/bin/qnhost" validate ./MyMixer-pc.so >/dev/null

step "<qn/abi.h> alone, C11, -m32 and -m64"
echo '#include <qn/abi.h>' >"$work/abi_alone.c"
for bits in 32 64; do
    clean gcc -std=c11 -Wall -Wextra -pedantic -Werror "-m$bits" -I"$default_sdk/include" \
        -c abi_alone.c -o "abi_alone$bits.o"
done

step "packages"
cmake --build build/default --target package >/dev/null
cmake --build build/windows-x86 --target package >/dev/null
version=$(sed -n 's/^project(qn_shapers VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
tarball=build/default/packages/qn-sdk-$version-linux-$arch.tar.gz
deb=build/default/packages/qn-sdk_${version}_$arch.deb
for package in "$tarball" "$deb"; do
    [[ -f $package ]] || fail "no $package"
done
deb_files=$(dpkg-deb -c "$deb")
for needed in usr/bin/qnhost usr/lib/cmake/QNFramework/QNFrameworkConfig.cmake \
    usr/include/qn/abi.h usr/lib/pkgconfig/qn-framework.pc \
    usr/lib/python3/dist-packages/qn/__init__.py; do
    grep -q "\./$needed\$" <<<"$deb_files" || fail "the .deb has no $needed"
done
# The unpacked tarball is an SDK in its own right, wherever it lands.
mkdir "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked" --strip-components=1
clean bash -c "cd MyMixer && rm -rf build/default && export QN_SDK='$work/unpacked' &&
    cmake --preset default >/dev/null && cmake --build --preset default >/dev/null &&
    ctest --preset default >/dev/null"
python3 - "build/windows-x86/packages/qn-shapers-$version-windows-x86.zip" \
    "build/windows-x86/packages/qn-sdk-$version-windows-x86.zip" <<'EOF'
import sys, zipfile
plugins = sorted(name for name in zipfile.ZipFile(sys.argv[1]).namelist()
                 if not name.endswith("/"))
expected = ["plugins/DK_1BPShaper.dll", "plugins/DK_2BPShaper.dll", "plugins/DK_3BPShaper.dll",
            "plugins/README.txt"]
if plugins != expected:
    sys.exit("the plug-in zip holds %s, expected %s" % (plugins, expected))
sdk = zipfile.ZipFile(sys.argv[2]).namelist()
for needed in ["include/qn/abi.h", "lib/libqn_framework.a", "lib/cmake/QNFramework/QnPlugin.cmake",
               "share/qn/toolchains/mingw-i686.cmake", "bin/qnhost.exe"]:
    if needed not in sdk:
        sys.exit("the Windows SDK zip lacks " + needed)
EOF

echo "test-sdk: all passed"
