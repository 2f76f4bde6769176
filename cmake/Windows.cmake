# Windows-only build settings, read right after project() through
# CMAKE_PROJECT_INCLUDE (tools/build-windows.sh passes it), so the main
# CMakeLists.txt stays free of them:
# - Snap7 is always built from the pinned source and named Harbelt.dll, the
#   name the program is linked against (import library) and the name a
#   probe's folder holds;
# - libgcc and libstdc++ are linked statically into both files;
# - quillmede.exe and Harbelt.dll land together in ${QM_WINDOWS_DIST_DIR},
#   the folder that is copied to a probe, and nothing else does.
# The tests and the simulator are host programs and are not cross-built.

if(NOT WIN32)
  return()
endif()
if(CMAKE_VERSION VERSION_LESS 3.19)
  message(FATAL_ERROR "The Windows build needs CMake 3.19 or newer (cmake_language DEFER)")
endif()

# Normal variables override the option() defaults (policy CMP0077).
set(QM_USE_SYSTEM_SNAP7 OFF)
set(QM_BUILD_TESTS OFF)
set(QM_WINDOWS_DIST_DIR "${CMAKE_BINARY_DIR}/dist" CACHE PATH
    "Folder that receives quillmede.exe and Harbelt.dll")

function(_qm_windows_targets)
  foreach(target quillmede snap7)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "Windows build: target ${target} is missing")
    endif()
  endforeach()

  set_target_properties(snap7 PROPERTIES
    OUTPUT_NAME Harbelt
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY "${QM_WINDOWS_DIST_DIR}"
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib")
  target_link_libraries(snap7 PRIVATE ws2_32 winmm)
  target_link_options(snap7 PRIVATE -static-libgcc -static-libstdc++)

  set_target_properties(quillmede PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${QM_WINDOWS_DIST_DIR}")
  target_link_options(quillmede PRIVATE -static-libgcc -static-libstdc++)

  if(TARGET s7sim)
    set_target_properties(s7sim PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

cmake_language(DEFER CALL _qm_windows_targets)
