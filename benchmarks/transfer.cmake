# Whole upload and download jobs against the fake Drive, compared with curl by
# scripts/bench-transfer.sh
add_executable(transfer_driver ${CMAKE_CURRENT_LIST_DIR}/transfer_driver.cpp)
target_link_libraries(transfer_driver PRIVATE upload_engine download_engine)
