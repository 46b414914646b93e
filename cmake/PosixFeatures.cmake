# pipe2, accept4 and SOCK_CLOEXEC are additions of Linux and the BSDs that macOS lacks.
# Where one is missing, the POSIX sources fall back to pipe / accept / socket followed by
# fcntl(FD_CLOEXEC); targets with such sources link posix_features for the verdict.
include(CheckSymbolExists)
add_library(posix_features INTERFACE)
if(NOT WIN32)
  set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
  check_symbol_exists(pipe2 "fcntl.h;unistd.h" CARROWEN_HAVE_PIPE2)
  check_symbol_exists(accept4 "sys/types.h;sys/socket.h" CARROWEN_HAVE_ACCEPT4)
  check_symbol_exists(SOCK_CLOEXEC "sys/types.h;sys/socket.h" CARROWEN_HAVE_SOCK_CLOEXEC)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  foreach(feature PIPE2 ACCEPT4 SOCK_CLOEXEC)
    if(CARROWEN_HAVE_${feature})
      target_compile_definitions(posix_features INTERFACE CARROWEN_HAVE_${feature}=1)
    endif()
  endforeach()
endif()
