#!/usr/bin/env bash
# Builds the third-party libraries of the Windows cross build from Debian's own source
# packages, static, into PREFIX: OpenSSL (for the digests; curl speaks TLS through
# Schannel, as on a real Windows), curl, PCRE2 with its JIT, nlohmann-json, cpp-httplib
# compiled once as a library (the fakes include it everywhere), and googletest.
#
# Usage: scripts/build-windows-deps.sh PREFIX
# The caller (scripts/test-windows.sh) keys PREFIX by the packages' versions and this
# file's content, so a change of either builds them again.
set -euo pipefail
prefix="$1"
root="$(cd "$(dirname "$0")/.." && pwd)"
toolchain="$root/cmake/toolchains/mingw-w64.cmake"
jobs="$(nproc 2>/dev/null || echo 2)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$prefix"
export CARROWEN_WINDOWS_DEPS="$prefix"

cd "$work"
echo "== fetching the sources of openssl curl pcre2 nlohmann-json3 cpp-httplib"
apt-get source -qq openssl curl pcre2 nlohmann-json3 cpp-httplib >/dev/null 2>"$work/apt-source.log" || {
  cat "$work/apt-source.log" >&2
  exit 1
}
source_dir() { find "$work" -maxdepth 1 -type d -name "$1-*" | head -n 1; }

cmake_library() {  # <source dir> <cmake options...>: configures, builds and installs with the toolchain
  local source="$1" build="$work/build-$(basename "$1")"
  shift
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$build.log" 2>&1 || { cat "$build.log" >&2; exit 1; }
  cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 || { tail -n 40 "$build.log" >&2; exit 1; }
  cmake --install "$build" >>"$build.log" 2>&1
}

echo "== openssl"
(
  cd "$(source_dir openssl)"
  ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- no-shared no-tests no-module no-legacy \
    --prefix="$prefix" --libdir=lib >"$work/openssl.log" 2>&1
  make -j "$jobs" build_libs >>"$work/openssl.log" 2>&1 || { tail -n 40 "$work/openssl.log" >&2; exit 1; }
  make install_dev >>"$work/openssl.log" 2>&1
)

echo "== pcre2"
cmake_library "$(source_dir pcre2)" -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
  -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF
# Its pkg-config file leaves out what a static link needs: without it every call is
# looked for in a DLL.
sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DPCRE2_STATIC/' "$prefix/lib/pkgconfig/libpcre2-8.pc"

echo "== curl"
cmake_library "$(source_dir curl)" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON \
  -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
  -DCURL_DISABLE_LDAP=ON -DENABLE_UNICODE=ON

echo "== nlohmann-json"
cmake_library "$(source_dir nlohmann-json3)" -DJSON_BuildTests=OFF

echo "== googletest"
cmake_library /usr/src/googletest -Dgtest_disable_pthreads=OFF

echo "== cpp-httplib"
(
  cd "$(source_dir cpp-httplib)"
  python3 ./split.py -o "$work/httplib" >/dev/null
  x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -D_WIN32_WINNT=0x0A00 -c "$work/httplib/httplib.cc" -o "$work/httplib/httplib.o"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libcpp-httplib.a" "$work/httplib/httplib.o"
  cp "$work/httplib/httplib.h" "$prefix/include/"
  version="$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$work/httplib/httplib.h")"
  cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$prefix
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: cpp-httplib
Description: A C++ HTTP server and client library, compiled once
Version: ${version:-0}
Libs: -L\${libdir} -lcpp-httplib -lws2_32
Cflags: -I\${includedir}
PC
)
echo "== the Windows libraries are in $prefix"
