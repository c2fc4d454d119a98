#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing.
# Usage: scripts/install-deps.sh [--windows] [extra package ...]
#   --windows  also the 32-bit Windows cross toolchain and Wine (windows-x86 preset)
# clang-19 and libclang-rt-19-dev give the rtsan preset its RealtimeSanitizer; llvm gives the
# symbolizer that names the frames of sanitizer reports; python3-pyelftools and python3-pefile
# read ELF and PE files in tests. The qn Python package is built for Debian's Python with its
# headers, pybind11 and numpy; pytest runs its tests, matplotlib plots; python3-build,
# python3-wheel, python3-setuptools and python3-venv build its wheel offline and install it into
# a virtual environment, and python3-mypy checks its types. locales gives the de_DE.UTF-8 locale
# (comma decimals), made below, under which the test command runs the end-to-end and Python
# tests a second time.
set -euo pipefail

packages=(cmake make g++ g++-multilib googletest libgtest-dev libgmock-dev
          libbenchmark-dev libcli11-dev libsndfile1-dev clang libclang-rt-14-dev valgrind
          python3 python3-pyelftools python3-pefile pkg-config dpkg-dev clang-19
          libclang-rt-19-dev llvm python3-dev pybind11-dev python3-numpy python3-pytest
          python3-matplotlib python3-build python3-wheel python3-setuptools python3-venv
          python3-mypy doxygen libsndfile1-dev:i386 locales)

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

# The m32 preset's qnhost links the i386 libsndfile, and wine32 comes from the i386
# architecture too, which dpkg must know before apt-get update can list it.
add_i386_architecture() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "adding the i386 architecture"
        "${sudo_cmd[@]}" dpkg --add-architecture i386
    fi
}

# The i686 mingw-w64 compilers, and Wine to run what they build. dpkg-dev and the archive
# keyring let scripts/build-windows-deps.sh fetch and unpack Debian source packages.
add_windows_toolchain() {
    packages+=(g++-mingw-w64-i686 wine wine32:i386 dpkg-dev debian-archive-keyring pkg-config)
}

for argument in "$@"; do
    if [[ $argument == --windows ]]; then
        add_windows_toolchain
    else
        packages+=("$argument")
    fi
done

add_i386_architecture
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
        --no-install-recommends "${missing[@]}"
fi

# A locale whose decimal separator is a comma, compiled into the system's locale archive
# unless it is there already.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    echo "making the de_DE.UTF-8 locale"
    "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
