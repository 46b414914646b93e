# Warnings are on for every target of the project and kept clean.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
                    -Woverloaded-virtual -Wformat=2)
# -Wnull-dereference is left out: with g++ 12 it fires inside libstdc++ stream headers.
option(CARROWEN_WERROR "Treat warnings as errors" ON)
if(CARROWEN_WERROR)
  add_compile_options(-Werror)
endif()
# At -O3 g++ 12 reports overlapping copies inside std::string's own operator+ (-Wrestrict)
# where there are none; a Release build would otherwise stop there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<CONFIG:Release>:-Wno-restrict>)
endif()
