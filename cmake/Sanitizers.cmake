# Sanitizer builds: CARROWEN_SANITIZE=address,undefined or thread. Every report stops
# the program (no recovery), so a finding fails its test instead of scrolling past.
set(CARROWEN_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined | thread")
if(CARROWEN_SANITIZE)
  set(carrowen_sanitize_flags -fsanitize=${CARROWEN_SANITIZE} -fno-omit-frame-pointer)
  if(CARROWEN_SANITIZE MATCHES "undefined")
    list(APPEND carrowen_sanitize_flags -fno-sanitize-recover=undefined)
  endif()
  # -O1 keeps the stacks readable and the tests fast enough; it comes after the build
  # type's own -O2 and so wins. -g1 keeps function names and lines for the reports without
  # the full debug information, which is much of these builds' time.
  add_compile_options(${carrowen_sanitize_flags} -O1 -g1)
  add_link_options(${carrowen_sanitize_flags})
endif()

# Fuzz builds (clang only): the libraries carry coverage and ASan/UBSan instrumentation,
# the fuzz targets link libFuzzer's main.
option(CARROWEN_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)
if(CARROWEN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CARROWEN_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1 -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
