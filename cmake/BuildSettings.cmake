# Build settings compiled into app_config. A build_settings.json in the resource
# folder may override them at run time (see app_config/build_settings.h).
set(CARROWEN_SERVER_URL "" CACHE STRING "Dashboard base address, ending in /api")
set(CARROWEN_DASHBOARD_APP_ID "" CACHE STRING "Dashboard registration (36-character UUID); empty turns the dashboard off")
set(CARROWEN_WEBSITE "" CACHE STRING "Product website shown on the sign-in pages")
set(CARROWEN_GOOGLE_API_ROOT "https://www.googleapis.com" CACHE STRING "Google API root")
set(CARROWEN_IP_ECHO_URL "https://api.ipify.org" CACHE STRING "Public IP echo service")
set(CARROWEN_MAC_TEAM_ID "" CACHE STRING "Apple developer team identifier whose signature a macOS update must carry")
option(CARROWEN_TEST_HOOKS "Honour development-only hooks such as time_scale" ON)

# Stack traces and source locations name our files relative to the repository: the log
# keeps those readable, while the build machine's own folders never reach it.
# Ninja names sources relative to the build folder ("../core/x.cpp"), so both forms are mapped.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")
  file(RELATIVE_PATH carrowen_source_from_build "${CMAKE_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
  string(REGEX REPLACE "/$" "" carrowen_source_from_build "${carrowen_source_from_build}")
  if(carrowen_source_from_build)
    add_compile_options("-ffile-prefix-map=${carrowen_source_from_build}/=")
  endif()
endif()
