# QM_SANITIZE builds our code with AddressSanitizer and UndefinedBehaviorSanitizer.
#
# Include this after cmake/Snap7.cmake: the options below are directory
# options, which a target takes over when it is created, so every target
# defined from here on (ours) is instrumented while the Snap7 library created
# before stays a plain build of code we do not maintain.
#
# -fno-sanitize-recover=all turns every undefined-behaviour report into a
# failure; tools/run-sanitizers.sh adds the runtime options that make any
# report end the process abnormally.

option(QM_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(QM_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "QM_SANITIZE needs g++ or clang++ (found ${CMAKE_CXX_COMPILER_ID})")
  endif()
  message(STATUS "Sanitizers: address, undefined")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
