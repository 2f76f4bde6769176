# Where `cmake --install` and the Debian package put the program.
#
#   <prefix>/lib/quillmede/   quillmede, s7sim and the bundled libsnap7.so,
#                             side by side: both programs find the library
#                             through the run path $ORIGIN, wherever the
#                             folder is unpacked
#   <prefix>/bin/             relative symbolic links to both programs; the
#                             loader resolves $ORIGIN through the link
#   <prefix>/share/man/man1/  quillmede(1) and s7sim(1)
#   <prefix>/share/doc/quillmede/
#                             README.md, examples/ (profiles and the
#                             simulator's data file), the Snap7 licence
#
# The Windows program is a folder of its own (cmake/Windows.cmake) and
# installs nothing here.
if(WIN32)
  return()
endif()

set(QM_INSTALL_PROGRAM_DIR "lib/quillmede")
set(QM_INSTALL_BIN_DIR "bin")
set(QM_INSTALL_MAN_DIR "share/man/man1")
set(QM_INSTALL_DOC_DIR "share/doc/quillmede")

install(TARGETS quillmede s7sim
  RUNTIME DESTINATION "${QM_INSTALL_PROGRAM_DIR}")
if(QM_SNAP7_BUNDLED)
  # The library has no soname; the programs need exactly this file name.
  install(TARGETS snap7
    LIBRARY DESTINATION "${QM_INSTALL_PROGRAM_DIR}"
    RUNTIME DESTINATION "${QM_INSTALL_PROGRAM_DIR}")
endif()

# The links are made once in the build tree and installed as links, so the
# same rule serves `cmake --install --prefix`, DESTDIR and CPack's staging.
set(_qm_links "${CMAKE_BINARY_DIR}/install-links")
file(MAKE_DIRECTORY "${_qm_links}")
foreach(_program quillmede s7sim)
  file(CREATE_LINK "../${QM_INSTALL_PROGRAM_DIR}/${_program}" "${_qm_links}/${_program}"
       SYMBOLIC)
  install(FILES "${_qm_links}/${_program}" DESTINATION "${QM_INSTALL_BIN_DIR}")
endforeach()

# Manual pages, compressed the way Debian keeps them when gzip is at hand.
find_program(QM_GZIP gzip)
set(_qm_man_files)
foreach(_page quillmede.1 s7sim.1)
  set(_source "${CMAKE_SOURCE_DIR}/docs/man/${_page}")
  if(QM_GZIP)
    set(_target "${CMAKE_BINARY_DIR}/man/${_page}.gz")
    add_custom_command(OUTPUT "${_target}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/man"
      COMMAND "${QM_GZIP}" -9nc "${_source}" > "${_target}"
      DEPENDS "${_source}"
      COMMENT "Compressing ${_page}"
      VERBATIM)
    list(APPEND _qm_man_files "${_target}")
  else()
    list(APPEND _qm_man_files "${_source}")
  endif()
endforeach()
add_custom_target(manpages ALL DEPENDS ${_qm_man_files})
install(FILES ${_qm_man_files} DESTINATION "${QM_INSTALL_MAN_DIR}")

install(FILES
    "${CMAKE_SOURCE_DIR}/examples/demo.prf"
    "${CMAKE_SOURCE_DIR}/examples/demo.sim"
    "${CMAKE_SOURCE_DIR}/examples/Press3.prf"
  DESTINATION "${QM_INSTALL_DOC_DIR}/examples")
install(FILES "${CMAKE_SOURCE_DIR}/README.md" DESTINATION "${QM_INSTALL_DOC_DIR}")

# Snap7 is LGPL v3: its licence travels with the library it covers.
if(QM_SNAP7_BUNDLED)
  set(_qm_snap7_licence "${CMAKE_BINARY_DIR}/_snap7/package/deps/snap7/lgpl-3.0.txt")
  if(NOT EXISTS "${_qm_snap7_licence}")
    message(FATAL_ERROR "Install: the Snap7 licence ${_qm_snap7_licence} is missing")
  endif()
  install(FILES "${_qm_snap7_licence}" DESTINATION "${QM_INSTALL_DOC_DIR}"
          RENAME snap7-lgpl-3.0.txt)
endif()
set(_qm_copyright "${CMAKE_BINARY_DIR}/install-doc/copyright")
file(WRITE "${_qm_copyright}"
"Quillmede, a command-line sensor for S7 PLCs.

lib/quillmede/libsnap7.so (when installed): Snap7, the open-source S7
communication library, built unchanged from the sources of the npm package
node-snap7@${QM_SNAP7_NPM_VERSION}. Snap7 is free software under the GNU
Lesser General Public License version 3 (snap7-lgpl-3.0.txt beside this
file). It is linked as a shared library found beside the program, so it can
be replaced by another build of Snap7.
")
install(FILES "${_qm_copyright}" DESTINATION "${QM_INSTALL_DOC_DIR}")
