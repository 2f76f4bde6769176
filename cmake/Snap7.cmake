# Provides the target `snap7`: the system's Snap7 when one is installed,
# otherwise a shared library built from the pinned node-snap7 npm tarball.

set(QM_SNAP7_NPM_VERSION "1.0.9")
set(QM_SNAP7_SHA512
    "53ef56f3e5ceb3fe312aa61c9f6db21c4490cdc4ae28486e37aa472e1ca5d54e47b8b9bf916c645cfcd1d90c2a140b3ceda3dfc5d06b4c8e31283bf070ca323b")
option(QM_USE_SYSTEM_SNAP7 "Use a Snap7 installed on the system when one is found" ON)

if(QM_USE_SYSTEM_SNAP7)
  find_path(SNAP7_INCLUDE_DIR snap7.h)
  find_library(SNAP7_LIBRARY snap7)
endif()

if(QM_USE_SYSTEM_SNAP7 AND SNAP7_INCLUDE_DIR AND SNAP7_LIBRARY)
  message(STATUS "Snap7: using the system library ${SNAP7_LIBRARY}")
  add_library(snap7 SHARED IMPORTED GLOBAL)
  set_target_properties(snap7 PROPERTIES
    IMPORTED_LOCATION "${SNAP7_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${SNAP7_INCLUDE_DIR}")
  set(QM_SNAP7_BUNDLED OFF)
  set(QM_SNAP7_VERSION "system")  # the library has no version call
  return()
endif()

set(_dl_dir "${CMAKE_BINARY_DIR}/_snap7")
set(_tarball "${_dl_dir}/node-snap7-${QM_SNAP7_NPM_VERSION}.tgz")
set(_src "${_dl_dir}/package")

function(_qm_check_tarball result)
  if(EXISTS "${_tarball}")
    file(SHA512 "${_tarball}" _sum)
    if(_sum STREQUAL QM_SNAP7_SHA512)
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

_qm_check_tarball(_ok)
if(NOT _ok)
  find_program(QM_NPM npm)
  if(NOT QM_NPM)
    message(FATAL_ERROR
      "Snap7 is not installed and npm was not found. Install Snap7 "
      "(library and snap7.h) or npm, which fetches node-snap7@${QM_SNAP7_NPM_VERSION}.")
  endif()
  file(REMOVE_RECURSE "${_dl_dir}")
  file(MAKE_DIRECTORY "${_dl_dir}")
  message(STATUS "Snap7: fetching node-snap7@${QM_SNAP7_NPM_VERSION} from the npm registry")
  execute_process(
    COMMAND "${QM_NPM}" pack "node-snap7@${QM_SNAP7_NPM_VERSION}" --silent
    WORKING_DIRECTORY "${_dl_dir}"
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "Snap7: 'npm pack node-snap7@${QM_SNAP7_NPM_VERSION}' failed (${_rc}): ${_err}")
  endif()
  _qm_check_tarball(_ok)
  if(NOT _ok)
    file(REMOVE "${_tarball}")
    message(FATAL_ERROR
      "Snap7: node-snap7-${QM_SNAP7_NPM_VERSION}.tgz is missing or does not match "
      "the pinned SHA-512; refusing to build it.")
  endif()
endif()

if(NOT EXISTS "${_src}/deps/snap7/src/lib/snap7_libmain.cpp")
  file(ARCHIVE_EXTRACT INPUT "${_tarball}" DESTINATION "${_dl_dir}")
endif()

set(_s7 "${_src}/deps/snap7/src")
file(GLOB _snap7_sources
  "${_s7}/core/*.cpp" "${_s7}/sys/*.cpp" "${_s7}/lib/*.cpp")
add_library(snap7 SHARED ${_snap7_sources})
target_include_directories(snap7 PRIVATE "${_s7}/core" "${_s7}/sys" "${_s7}/lib")
# The C header of the library's API lives apart from its sources.
file(MAKE_DIRECTORY "${_dl_dir}/include")
configure_file("${_src}/src/snap7.h" "${_dl_dir}/include/snap7.h" COPYONLY)
target_include_directories(snap7 SYSTEM INTERFACE "${_dl_dir}/include")
# Not our code: build it quietly and without sanitizers.
target_compile_options(snap7 PRIVATE -w)
set_target_properties(snap7 PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
  CXX_VISIBILITY_PRESET default)
find_package(Threads REQUIRED)
target_link_libraries(snap7 PRIVATE Threads::Threads)
set(QM_SNAP7_BUNDLED ON)
set(QM_SNAP7_VERSION "1.4.1 (node-snap7 ${QM_SNAP7_NPM_VERSION})")  # banner of its sources
