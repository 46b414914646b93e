# Warnings are on for every target of the project and kept clean.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
                    -Woverloaded-virtual -Wnull-dereference -Wformat=2)
option(CARROWEN_WERROR "Treat warnings as errors" ON)
if(CARROWEN_WERROR)
  add_compile_options(-Werror)
endif()
