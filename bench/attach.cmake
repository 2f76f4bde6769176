# Adds bench/ to a build tree of a top-level CMakeLists.txt that does not
# include it yet; passed by bench/run.sh as CMAKE_PROJECT_Quillmede_INCLUDE.
file(READ "${CMAKE_SOURCE_DIR}/CMakeLists.txt" _qm_top)
if(NOT _qm_top MATCHES "add_subdirectory\\(bench\\)")
  add_subdirectory("${CMAKE_CURRENT_LIST_DIR}" "${CMAKE_BINARY_DIR}/bench-programs")
endif()
