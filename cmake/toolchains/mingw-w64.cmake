# Cross-builds the Qt-free libraries and their tests for 64-bit Windows with Debian's
# mingw-w64 (posix threads: std::thread and std::mutex need them), against third-party
# libraries built for Windows into CARROWEN_WINDOWS_DEPS (scripts/test-windows.sh builds them).
# Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT CARROWEN_WINDOWS_DEPS AND DEFINED ENV{CARROWEN_WINDOWS_DEPS})
  set(CARROWEN_WINDOWS_DEPS "$ENV{CARROWEN_WINDOWS_DEPS}" CACHE PATH "Windows third-party libraries")
endif()
if(NOT CARROWEN_WINDOWS_DEPS)
  message(FATAL_ERROR "Set CARROWEN_WINDOWS_DEPS to the folder of the Windows third-party libraries")
endif()
# Seen again by every try_compile, which runs without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CARROWEN_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${CARROWEN_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config finds only the Windows libraries, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${CARROWEN_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(OPENSSL_USE_STATIC_LIBS TRUE)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
