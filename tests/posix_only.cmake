# Test sources the Windows build leaves out, each with the reason it cannot run there.
# None of them stands for a fault of the program on Windows: each needs a POSIX facility
# to set up its situation.
function(carrowen_posix_only source reason)
  set_property(GLOBAL APPEND PROPERTY CARROWEN_POSIX_ONLY_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
endfunction()

carrowen_posix_only(download_engine/real_disk_test.cpp
  "mounts a small tmpfs in a user namespace to fill a real disk, and locks folders with POSIX modes")
carrowen_posix_only(platform/process_launch_test.cpp
  "runs shell-script stand-ins for xdg-open and other commands found on PATH (child_launch_test.cpp starts a program of the tests' own on every system)")
