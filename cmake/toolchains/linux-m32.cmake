# 32-bit x86 Linux on an x86-64 machine, with SSE2 arithmetic (never x87), as the host uses.
# Flags go in the *_INIT variables so that every project in the build, GoogleTest's C parts
# included, compiles and links for the same target.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(FIND_LIBRARY_USE_LIB32_PATHS ON)

# pkg-config reads the i386 libraries' files (libsndfile for qnhost), never the build
# machine's own: a 64-bit library found there would fail only at link time.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
