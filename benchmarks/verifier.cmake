# FileVerifier speed: whole-file MD5 from disk, compared with `openssl md5` by compare_md5.sh
add_executable(verifier_benchmark ${CMAKE_CURRENT_LIST_DIR}/verifier_benchmark.cpp)
target_link_libraries(verifier_benchmark PRIVATE core benchmark::benchmark)
