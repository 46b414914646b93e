# Warnings are on for every target of the project and kept clean.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
                    -Woverloaded-virtual -Wformat=2)
# -Wnull-dereference is left out: with g++ 12 it fires inside libstdc++ stream headers.
option(CARROWEN_WERROR "Treat warnings as errors" ON)
if(CARROWEN_WERROR)
  add_compile_options(-Werror)
endif()
