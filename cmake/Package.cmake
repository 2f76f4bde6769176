# The Debian package: `cpack -G DEB` in the build directory makes
# quillmede_<version>_<arch>.deb from the install rules of cmake/Install.cmake,
# to be installed with `apt-get install ./quillmede_*.deb`.
if(WIN32)
  return()
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillmede")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quillmede")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "command-line sensor that reads S7 PLC DWords for a monitoring server")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
# Only the files of the install rules; no source package.
set(CPACK_SOURCE_GENERATOR "")

set(QM_PACKAGE_MAINTAINER "Quillmede developers <quillmede@localhost>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# CPack indents continuation lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
Quillmede is started by a network-monitoring server once per scan. It reads
a profile, connects to a Siemens S7 PLC or a LOGO! module through the Snap7
library, reads a block of 32-bit DWords from the inputs, outputs, flags or a
data block and prints the answer in the server's form (PRTG custom-sensor
XML, Statistic./Message. lines or ConText. lines).
.
The package holds the program with its own copy of Snap7, the simulated PLC
s7sim for trying profiles without a PLC, example profiles and manual pages.")

# Dependencies as the libraries the programs actually link; by hand when
# dpkg-shlibdeps (package dpkg-dev) is not there to read them.
find_program(QM_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QM_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

include(CPack)
