#!/usr/bin/env bash
# Tries the SDK the way a module author meets it. Installs the default, m32 and windows-x86
# builds to temporary prefixes and, from a temporary folder with an environment that leads
# nowhere into this tree: installs the SDK's qn wheel by pip into a fresh virtual environment
# and runs python -m qn there; scaffolds a module of each template with the installed qnhost,
# builds it and passes its own ctest (which validates it at the strict level and runs its
# Python functional tests through the SDK's qn package, which fail once the module is broken),
# installs and packages it; builds its Windows DLL (the SDK found both through CMAKE_PREFIX_PATH and
# QNFramework_DIR), checks the export table, passes the project's windows-x86 ctest (the SDK's
# qnhost.exe validating it under Wine) and packages the DLL; builds and validates it with the
# m32 SDK's presets and 32-bit qnhost; builds it with pkg-config into the same library as
# CMake's; checks the messages for a missing QN_SDK and an unsupported compiler; compiles
# <qn/abi.h> alone as C11 for -m32 and -m64, and makes and inspects the SDK packages.
# Everything temporary is removed at the end.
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
    # The windows-x86 tests are configured against a native build (not run here).
    native=()
    if [[ $preset == windows-x86 ]]; then native=(-DQN_NATIVE_BUILD="$tree/build/default"); fi
    cmake --preset "${preset}" "${native[@]}" >/dev/null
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
    [[ -f $sdk/include/qn/pin_table.h ]] || fail "no <qn/pin_table.h> in $sdk"
done
[[ -x $default_sdk/bin/qnhost ]] || fail "no bin/qnhost in the default SDK"
[[ -f $windows_sdk/bin/qnhost.exe ]] || fail "no bin/qnhost.exe in the Windows SDK"
readelf -h "$m32_sdk/bin/qnhost" | grep -q ELF32 || fail "no 32-bit bin/qnhost in the m32 SDK"
[[ -f $default_sdk/share/doc/qn/api/index.html ]] || fail "no API reference in the default SDK"
# The SDK's plug-in folder holds the shapers only, never a test fixture.
installed=$(cd "$default_sdk/lib/qn/plugins" && ls | tr '\n' ' ')
[[ $installed == "DK_1BPShaper.so DK_2BPShaper.so DK_3BPShaper.so " ]] ||
    fail "the SDK's plug-in folder holds: $installed"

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

step "the SDK's qn wheel, installed by pip into a fresh virtual environment, offline"
wheels=("$default_sdk"/share/qn/python/qn-*.whl)
[[ ${#wheels[@]} -eq 1 && -f ${wheels[0]} ]] || fail "no one qn wheel in the default SDK"
clean /usr/bin/python3 -m venv --system-site-packages "$work/venv"
clean "$work/venv/bin/python" -m pip install --quiet --no-index --disable-pip-version-check \
    "${wheels[0]}" || fail "pip did not install ${wheels[0]}"
said=$(clean "$work/venv/bin/python" -m qn --validate --only '^open$' \
    "$default_sdk/lib/qn/plugins/DK_3BPShaper.so") || fail "python -m qn in the venv: $said"
[[ $(tail -n 1 <<<"$said") == "1 passed, 0 failed, 0 skipped, 0 not run" ]] ||
    fail "python -m qn in the venv said: $said"

step "without QN_SDK: a message that names it and how an SDK is installed"
clean "$default_sdk/bin/qnhost" new NoSdk >/dev/null
for preset in default m32 windows-x86; do
    if clean bash -c "cd NoSdk && cmake --preset $preset" >"$work/nosdk.log" 2>&1; then
        fail "the $preset preset configured without QN_SDK"
    fi
    grep -q "QN_SDK is not set" "$work/nosdk.log" && grep -q "cmake --install" "$work/nosdk.log" ||
        fail "no word on QN_SDK from the $preset preset: $(cat "$work/nosdk.log")"
done

step "qnhost new of each template, then the default preset: build, the project's own ctest (validation and Python tests), install, package"
next=$(clean "$default_sdk/bin/qnhost" new MyMixer --inputs 3 --id net.qn-sdk-test.mixer \
    --vendor "QN SDK test")
grep -qxF "  export QN_SDK=$default_sdk" <<<"$next" || fail "qnhost new names no SDK: $next"
clean "$default_sdk/bin/qnhost" new MyEffect --template effect >/dev/null
clean "$default_sdk/bin/qnhost" new MyGate --template generator >/dev/null
for name in MyMixer MyEffect MyGate; do
    tests=$(clean bash -c "cd $name && export QN_SDK='$default_sdk' &&
        cmake --preset default >/dev/null && cmake --build --preset default >/dev/null &&
        ctest --preset default") || fail "$name: $tests"
    echo "$tests" | grep -E "validate_$name .*Passed" >/dev/null ||
        fail "$name was not validated: $tests"
    echo "$tests" | grep -E "pytest_$name .*Passed" >/dev/null ||
        fail "$name's Python tests did not run: $tests"
    grep -q "qn::describePinFromTable" "$work/$name/src/$name.cpp" ||
        fail "$name declares its pins without the pin table"
    plugin=$work/$name/build/default/plugins/$name.so
    exports=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort | tr '\n' ' ')
    [[ $exports == "getModuleProperties makeModule " ]] || fail "$name.so exports: $exports"
done
project=$work/MyMixer
plugin=$project/build/default/plugins/MyMixer.so

step "the Python tests fail when the module is wrong: each template broken once, then restored"
# (project, what its source says, what it says when broken)
broken=("MyMixer|out[i] = softClip(sum);|out[i] = softClip(0.9f * sum);"
    "MyEffect|kCutoffHz = 1000.0f;|kCutoffHz = 1100.0f;"
    "MyGate|nextChange += half;|nextChange += half + 1;")
for case in "${broken[@]}"; do
    IFS='|' read -r name right wrong <<<"$case"
    source=$work/$name/src/$name.cpp
    cp "$source" "$work/$name.good"
    python3 - "$source" "$right" "$wrong" <<'EOF'
import sys
path, right, wrong = sys.argv[1:]
text = open(path).read()
if text.count(right) != 1:
    sys.exit("test-sdk: %s does not hold %r once" % (path, right))
open(path, "w").write(text.replace(right, wrong))
EOF
    if clean bash -c "cd $name && cmake --build --preset default >/dev/null &&
        ctest --preset default -R pytest_" >"$work/broken.log" 2>&1; then
        fail "$name's Python tests passed a module with '$wrong': $(cat "$work/broken.log")"
    fi
    grep -q "AssertionError" "$work/broken.log" ||
        fail "$name's Python tests failed for another reason: $(cat "$work/broken.log")"
    cp "$work/$name.good" "$source"
    clean bash -c "cd $name && cmake --build --preset default >/dev/null &&
        ctest --preset default -R pytest_ >/dev/null" || fail "$name restored fails its tests"
done
clean "$default_sdk/bin/qnhost" info "$plugin" | grep -q "identifier  net.qn-sdk-test.mixer" ||
    fail "MyMixer's identifier is not the one given"
clean cmake --install MyMixer/build/default --prefix "$work/modules" >/dev/null
[[ -f $work/modules/lib/qn/plugins/MyMixer.so && -f $work/modules/lib/qn/plugins/MyMixer-README.txt ]] ||
    fail "cmake --install did not install MyMixer.so and its README"
clean bash -c "cd MyMixer && cmake --build --preset default --target package >/dev/null"
contents=$(tar -tzf "$project/build/default/packages/MyMixer-1.0-linux-x86_64.tar.gz" |
    grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')
[[ $contents == "lib/qn/plugins/MyMixer-README.txt lib/qn/plugins/MyMixer.so " ]] ||
    fail "the Linux package holds: $contents"
# A module that still has the scaffold's placeholder identifier is not packaged.
if clean bash -c "cd MyEffect && cmake --build --preset default --target package" \
    >"$work/placeholder.log" 2>&1; then
    fail "MyEffect was packaged with the placeholder identifier com.example.myeffect"
fi
# CMake wraps a message's lines: the words are read with the breaks taken out.
tr -s ' \n' '  ' <"$work/placeholder.log" | grep -q "placeholder identifier com.example.myeffect" ||
    fail "no word on the placeholder identifier: $(cat "$work/placeholder.log")"

step "the windows-x86 preset against the Windows SDK: the DLL's export table and its zip"
clean bash -c "cd MyMixer && export QN_SDK='$windows_sdk' &&
    cmake --preset windows-x86 >'$work/configure-windows-x86.log' &&
    cmake --build --preset windows-x86 >/dev/null &&
    cmake --build --preset windows-x86 --target package >/dev/null"
cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL="$project/build/windows-x86/plugins/MyMixer.dll" \
    -P tests/windows/check_dll.cmake
python3 - "$project/build/windows-x86/packages/MyMixer-1.0-windows-x86.zip" <<'EOF2'
import sys, zipfile
names = sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))
if names != ["plugins/MyMixer-README.txt", "plugins/MyMixer.dll"]:
    sys.exit("the Windows package holds %s" % names)
EOF2
# By hand, the SDK is found through CMAKE_PREFIX_PATH as well as through QNFramework_DIR; a
# build without a build type is warned of, as it would be built without optimisation.
for found_by in "-DCMAKE_PREFIX_PATH=$windows_sdk" "-DQNFramework_DIR=$windows_sdk/lib/cmake/QNFramework"; do
    clean cmake -S MyMixer -B "$work/by-hand" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$windows_sdk/share/qn/toolchains/mingw-i686.cmake" \
        "$found_by" >"$work/by-hand.log" 2>&1 || fail "not found with $found_by: $(cat "$work/by-hand.log")"
    ! grep -q "CMAKE_BUILD_TYPE is empty" "$work/by-hand.log" || fail "a Release build was warned of"
    rm -rf "$work/by-hand"
done
clean cmake -S MyMixer -B "$work/by-hand" \
    -DCMAKE_TOOLCHAIN_FILE="$windows_sdk/share/qn/toolchains/mingw-i686.cmake" \
    -DCMAKE_PREFIX_PATH="$windows_sdk" >"$work/by-hand.log" 2>&1 || fail "$(cat "$work/by-hand.log")"
grep -q "CMAKE_BUILD_TYPE is empty" "$work/by-hand.log" ||
    fail "no warning for a build without a build type: $(cat "$work/by-hand.log")"
rm -rf "$work/by-hand"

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

step "the m32 preset against the m32 SDK: a 32-bit plug-in, validated by the SDK's 32-bit qnhost"
tests=$(clean bash -c "cd MyMixer && export QN_SDK='$m32_sdk' &&
    cmake --preset m32 >'$work/configure-m32.log' && cmake --build --preset m32 >/dev/null &&
    ctest --preset m32") || fail "m32: $tests"
echo "$tests" | grep -E "validate_MyMixer .*Passed" >/dev/null || fail "not validated: $tests"
# This machine's Python cannot load a 32-bit or a Windows plug-in: each preset says so in one
# line, and registers no Python test.
for preset in m32 windows-x86; do
    grep -qE "pytest_MyMixer: the Python tests are not registered: (the plug-in is 32-bit|a cross build)" \
        "$work/configure-$preset.log" ||
        fail "no word on the Python tests from the $preset preset: $(cat "$work/configure-$preset.log")"
done
if echo "$tests" | grep -q pytest_; then
    fail "the m32 ctest runs Python tests: $tests"
fi
readelf -h "$project/build/m32/plugins/MyMixer.so" | grep -q "ELF32" || fail "not a 32-bit plug-in"
step "without the toolchain file: the m32 SDK refused"
for wrong in "-DCMAKE_PREFIX_PATH=$m32_sdk" "-DQNFramework_DIR=$windows_sdk/lib/cmake/QNFramework"; do
    if clean cmake -S MyMixer -B "$work/wrong-sdk" "$wrong" >"$work/wrong.log" 2>&1; then
        fail "a native build accepted a foreign SDK ($wrong)"
    fi
    grep -q QNFramework "$work/wrong.log" || fail "no word on QNFramework: $(cat "$work/wrong.log")"
    # CMake folds its messages; joined back, the sentence holds no list separator.
    if tr -s ' \n' ' ' <"$work/wrong.log" | grep -q 'is built for.*;'; then
        fail "list separators inside the message: $(cat "$work/wrong.log")"
    fi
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
clean env "$pc" bash -c "c++ -std=c++20 -O3 -DNDEBUG -shared MyMixer/src/MyMixer.cpp \
    -DMODULE_VERSION='\"1.0\"' \$(pkg-config --cflags --libs qn-plugin) -Wl,-soname,MyMixer.so \
    -o MyMixer-pc.so"
clean "$default_sdk/bin/qnhost" validate --strict ./MyMixer-pc.so >/dev/null
# The same library as CMake's: the same exports and dynamic section, addresses aside.
for library in "$plugin" "$work/MyMixer-pc.so"; do
    { nm -D --defined-only "$library" | awk '{print $3}'
      readelf -d "$library" | awk '/\(/ {print $2, $3, $4, $5}' | grep -vE "^\((INIT|FINI|GNU_HASH|STRTAB|SYMTAB|STRSZ|SYMENT|PLTGOT|PLTRELSZ|JMPREL|RELA|RELASZ|RELAENT|RELACOUNT|VERSYM|VERNEED|VERNEEDNUM|INIT_ARRAY|INIT_ARRAYSZ|FINI_ARRAY|FINI_ARRAYSZ|PLTREL|NULL)\)"
    } >"$library.traits"
done
diff "$plugin.traits" "$work/MyMixer-pc.so.traits" || fail "pkg-config's library differs from CMake's"

step "an unsupported compiler: one clear message at configure time"
mkdir "$work/msvc"
cat >"$work/msvc/CMakeLists.txt" <<'EOF2'
cmake_minimum_required(VERSION 3.25)
project(Pretend LANGUAGES CXX)
find_package(QNFramework 1 REQUIRED)
# What CMake reports for the compiler of another vendor, as a project would see it.
set(CMAKE_CXX_COMPILER_ID MSVC)
qn_add_plugin(Pretend SOURCES pretend.cpp)
EOF2
if clean cmake -S msvc -B msvc/build -DCMAKE_PREFIX_PATH="$default_sdk" >"$work/msvc.log" 2>&1; then
    fail "qn_add_plugin accepted a compiler it does not support"
fi
grep -q "the C++ compiler is MSVC" "$work/msvc.log" || fail "no word on the compiler: $(cat "$work/msvc.log")"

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
    usr/lib/python3/dist-packages/qn/__init__.py usr/lib/python3/dist-packages/qn/py.typed; do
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
            "plugins/qn-shapers-README.txt"]
if plugins != expected:
    sys.exit("the plug-in zip holds %s, expected %s" % (plugins, expected))
sdk = zipfile.ZipFile(sys.argv[2]).namelist()
for needed in ["include/qn/abi.h", "lib/libqn_framework.a", "lib/cmake/QNFramework/QnPlugin.cmake",
               "share/qn/toolchains/mingw-i686.cmake", "bin/qnhost.exe"]:
    if needed not in sdk:
        sys.exit("the Windows SDK zip lacks " + needed)
EOF

echo "test-sdk: all passed"
