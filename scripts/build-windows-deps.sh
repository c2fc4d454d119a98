#!/usr/bin/env bash
# Cross-builds what the 32-bit Windows build of qnhost links, from Debian's packages, into
# build/windows-deps/i686 (the windows-x86 preset searches there):
#   - libsndfile from Debian's source package (bookworm), as a static library with its
#     built-in formats only (WAV among them; no external codecs);
#   - CLI11, header-only: Debian's installed headers and package files, linked in by symbolic
#     links, so that the cross build sees them without seeing the rest of /usr/include.
# The source package is fetched with apt-get through a private index in build/windows-deps/apt,
# so the machine's apt configuration stays as it is and no root rights are needed.
# Runs again only when this script, the toolchain file or the cross compiler changed.
# Usage: scripts/build-windows-deps.sh
set -euo pipefail
script=$(realpath "$0")
cd "$(dirname "$script")/.."

root=$PWD/build/windows-deps
prefix=$root/i686
toolchain=$PWD/cmake/toolchains/mingw-i686.cmake
release=bookworm

fingerprint=$({
    cat "$script" "$toolchain"
    i686-w64-mingw32-gcc-posix --version
} | sha256sum | cut -d' ' -f1)
stamp=$prefix/.fingerprint
if [[ -f $stamp && $(<"$stamp") == "$fingerprint" ]]; then
    exit 0
fi

apt_options=(
    -o "Dir::Etc::SourceList=$root/apt/sources.list"
    -o "Dir::Etc::SourceParts=$root/apt/sources.list.d"
    -o "Dir::State::Lists=$root/apt/lists"
    -o "Dir::Cache=$root/apt/cache"
    -o "Debug::NoLocking=true"
    # The files land in our own build folder, which apt's download user may not reach.
    -o "APT::Sandbox::User=$(id -un)"
)

# Debian's source package of libsndfile with Debian's patches applied, unpacked in src/.
fetch_libsndfile() {
    mkdir -p "$root/apt/lists/partial" "$root/apt/cache/archives/partial" \
        "$root/apt/sources.list.d"
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    {
        echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $release main"
        echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $release-updates main"
        echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security" \
            "$release-security main"
    } >"$root/apt/sources.list"
    echo "fetching Debian's libsndfile source package ($release)"
    apt-get "${apt_options[@]}" -qq update
    rm -rf "$root/src"
    mkdir -p "$root/src"
    (cd "$root/src" && apt-get "${apt_options[@]}" -qq source libsndfile >/dev/null)
}

shopt -s nullglob
sources=("$root"/src/libsndfile-*/CMakeLists.txt)
if ((${#sources[@]} != 1)); then
    fetch_libsndfile
    sources=("$root"/src/libsndfile-*/CMakeLists.txt)
fi
if ((${#sources[@]} != 1)); then
    echo "no libsndfile source in $root/src" >&2
    exit 1
fi
source_dir=$(dirname "${sources[0]}")

echo "building $(basename "$source_dir") for i686-w64-mingw32 into $prefix"
rm -rf "$root/build" "$prefix"
log=$root/libsndfile-build.log
disabled=()
for package in Ogg Vorbis FLAC Opus mp3lame Mpg123 Speex SQLite3; do
    disabled+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON")
done
if ! {
    cmake -S "$source_dir" -B "$root/build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF \
        -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF \
        -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DENABLE_EXPERIMENTAL=OFF \
        -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF \
        -DENABLE_PACKAGE_CONFIG=ON -DINSTALL_PKGCONFIG_MODULE=ON \
        "${disabled[@]}" &&
        cmake --build "$root/build" -j2 &&
        cmake --install "$root/build"
} >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "building libsndfile failed; the whole log is $log" >&2
    exit 1
fi

for header_only in /usr/include/CLI /usr/share/cmake/CLI11; do
    if [[ ! -d $header_only ]]; then
        echo "$header_only is missing: install libcli11-dev (scripts/install-deps.sh)" >&2
        exit 1
    fi
done
mkdir -p "$prefix/include" "$prefix/share/cmake"
# CLI11's package file finds its headers relative to its own path, so through the link it
# finds them in $prefix/include.
ln -sfn /usr/include/CLI "$prefix/include/CLI"
ln -sfn /usr/share/cmake/CLI11 "$prefix/share/cmake/CLI11"

echo "$fingerprint" >"$stamp"
