#!/usr/bin/env bash
# Tries the SDK the way a module author meets it, with an environment that leads nowhere into
# this tree and HOME a temporary folder. First it runs the commands of "Writing a module"
# (docs/writing-a-module.md) as written (tests/docs/guide_commands.py cuts them out): in the
# tree, those that install the default, windows-x86 and m32 SDKs to ~/qn-sdk... (configuring
# each preset they name afresh as well, as in a new clone); then, in one shell from an empty
# folder, those of a new project: qnhost new, its default, m32 and windows-x86 presets with
# their ctest (validation at the strict level, by qnhost.exe under Wine for the DLL, and the
# Python functional tests), the by-hand cross build, install and packages, the pkg-config
# build and the checks by hand; and, in folders of their own, the examples copied from the
# SDK and built against it (the guide's block and examples/README.md's). Then it looks at
# what those made (the DLL's export table, the packages, the pkg-config library against
# CMake's), scaffolds a module of each template and passes its own ctest (whose Python tests
# fail once the module is broken), installs and packages it, refuses the placeholder
# identifier, finds the Windows SDK through CMAKE_PREFIX_PATH and QNFramework_DIR, checks the
# messages for a missing QN_SDK, a foreign SDK and an unsupported compiler, compiles
# <qn/abi.h> alone as C11 for -m32 and -m64, installs the SDK's qn wheel by pip into a fresh
# virtual environment and runs python -m qn there, and makes and inspects the SDK packages.
# Everything temporary is removed at the end.
# Usage: scripts/test-sdk.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD

scripts/install-deps.sh --windows
scripts/build-windows-deps.sh  # what the windows-x86 build links; a no-op once built

work=$(mktemp -d "${TMPDIR:-/tmp}/qn-sdk-test.XXXXXX")
# The guide's reader's home: ~/qn-sdk and the rest land here, and Wine's prefix (~/.wine),
# whose server is stopped before the folder goes.
home=$work/home
mkdir "$home"
trap 'env WINEPREFIX="$home/.wine" wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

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

# As the guide's reader: a clean environment, HOME the reader's.
as_reader() {
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" TMPDIR="$work" LANG=C.UTF-8 "$@"
}
# Runs the sh blocks of a markdown file marked for a place, as written, from a folder; the
# output goes to a log, whose end is shown when a command fails.
guide_log=$work/guide.log
run_guide() {
    local file=$1 place=$2 folder=$3
    python3 tests/docs/guide_commands.py "$file" "$place" --brings "$work/brought" \
        >"$work/guide.sh" || fail "$file: the blocks of the $place cannot be read"
    echo "=== $file, $place" >>"$guide_log"
    (cd "$folder" && as_reader bash "$work/guide.sh") >>"$guide_log" 2>&1 ||
        fail "$file, $place: $(tail -n 40 "$guide_log")"
}
guide=docs/writing-a-module.md
# What the guide asks its reader to bring: a WAV file to process.
mkdir "$work/brought"
python3 - "$work/brought/in.wav" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(48000)
    out.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(i / 20))) for i in range(12000)))
EOF

step "the guide's commands in the source tree: the default, windows-x86 and m32 SDKs installed"
run_guide "$guide" "source tree" "$tree"
default_sdk=$home/qn-sdk
windows_sdk=$home/qn-sdk-windows-x86
m32_sdk=$home/qn-sdk-m32

step "the presets those commands name, configured afresh, as in a new clone"
for preset in $(python3 tests/docs/guide_commands.py "$guide" --presets "source tree"); do
    as_reader cmake --preset "$preset" -B "$work/fresh-$preset" >"$work/fresh.log" 2>&1 ||
        fail "the $preset preset does not configure afresh: $(tail -n 20 "$work/fresh.log")"
    rm -rf "$work/fresh-$preset"
done

step "the guide's commands of a new project, in one shell from an empty folder"
mkdir "$work/author"
run_guide "$guide" "author shell" "$work/author"
guided=$work/author/MyMixer
# What the commands said they made.
for preset in default m32 windows-x86; do
    grep -qE "validate_MyMixer .*Passed" <(sed -n "/ctest --preset $preset/,/Total Test time/p" \
        "$guide_log") || fail "the guide's ctest --preset $preset validated nothing"
done
grep -qE "pytest_MyMixer .*Passed" "$guide_log" || fail "the guide's Python tests did not run"
for preset in m32 windows-x86; do
    ! sed -n "/ctest --preset $preset/,/Total Test time/p" "$guide_log" | grep -qE "Test +#.*pytest_" ||
        fail "the guide's ctest --preset $preset runs Python tests"
done
# This machine's Python cannot load a 32-bit or a Windows plug-in: each preset says so in one
# line, and registers no Python test.
for reason in "the plug-in is 32-bit" "a cross build"; do
    grep -q "pytest_MyMixer: the Python tests are not registered: $reason" "$guide_log" ||
        fail "no word on the Python tests ($reason) from the guide's m32 or windows-x86 preset"
done
readelf -h "$guided/build/m32/plugins/MyMixer.so" | grep -q "ELF32" || fail "not a 32-bit plug-in"
cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL="$guided/build/windows-x86/plugins/MyMixer.dll" \
    -P tests/windows/check_dll.cmake
cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL="$guided/build/win/plugins/MyMixer.dll" \
    -P tests/windows/check_dll.cmake
[[ -f $home/modules/plugins/MyMixer.dll && -f $home/modules/plugins/MyMixer-README.txt ]] ||
    fail "the guide's cmake --install did not install MyMixer.dll and its README"
python3 - "$guided/build/windows-x86/packages/MyMixer-1.0-windows-x86.zip" <<'EOF2'
import sys, zipfile
names = sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))
if names != ["plugins/MyMixer-README.txt", "plugins/MyMixer.dll"]:
    sys.exit("the Windows package holds %s" % names)
EOF2
contents=$(tar -tzf "$guided/build/default/packages/MyMixer-1.0-linux-x86_64.tar.gz" |
    grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')
[[ $contents == "lib/qn/plugins/MyMixer-README.txt lib/qn/plugins/MyMixer.so " ]] ||
    fail "the Linux package holds: $contents"
[[ -s $guided/out.wav ]] || fail "the guide's qnhost process wrote no out.wav"
# pkg-config made the same library as CMake's: the same exports and dynamic section, addresses
# aside; and it passes validation.
for library in "$guided/build/default/plugins/MyMixer.so" "$guided/MyMixer.so"; do
    { nm -D --defined-only "$library" | awk '{print $3}'
      readelf -d "$library" | awk '/\(/ {print $2, $3, $4, $5}' | grep -vE "^\((INIT|FINI|GNU_HASH|STRTAB|SYMTAB|STRSZ|SYMENT|PLTGOT|PLTRELSZ|JMPREL|RELA|RELASZ|RELAENT|RELACOUNT|VERSYM|VERNEED|VERNEEDNUM|INIT_ARRAY|INIT_ARRAYSZ|FINI_ARRAY|FINI_ARRAYSZ|PLTREL|NULL)\)"
    } >"$library.traits"
done
diff "$guided/build/default/plugins/MyMixer.so.traits" "$guided/MyMixer.so.traits" ||
    fail "pkg-config's library differs from CMake's"
as_reader "$default_sdk/bin/qnhost" validate --strict "$guided/MyMixer.so" >/dev/null ||
    fail "the pkg-config build of MyMixer does not pass validate --strict"
env WINEPREFIX="$home/.wine" wineserver -k >/dev/null 2>&1 || true

step "the examples copied from the SDK and built against it, as the guide and their README say"
run_guide "$guide" "own folder" "$work"
run_guide examples/README.md "own folder" "$work"
for example in Doubler Quantizer Sequencer Combiner Glide; do
    [[ $(grep -cE "validate_$example .*Passed" "$guide_log") == 2 ]] ||
        fail "the copied examples: $example was not validated twice"
done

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

step "the Windows SDK by hand: found through CMAKE_PREFIX_PATH and QNFramework_DIR"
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

step "pkg-config: a program linked with the framework"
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
