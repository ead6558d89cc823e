# Sanitizer and fuzzing builds. Included before any target exists, so the flags reach every
# target the project compiles, OpenFst's library included.
#
#   VEXLAN_SANITIZE        the -fsanitize list for every target, e.g. "address,undefined" or
#                          "thread"; every report aborts the program (no recovery)
#   VEXLAN_BUILD_FUZZERS   the libFuzzer targets of fuzz/ (clang only); the whole project is
#                          then compiled with coverage for the fuzzer

set(VEXLAN_SANITIZE "" CACHE STRING
    "Sanitizers for every target, as -fsanitize takes them (address,undefined or thread)")
option(VEXLAN_BUILD_FUZZERS "Build the libFuzzer targets of fuzz/ (needs clang)" OFF)

if(VEXLAN_SANITIZE)
  add_compile_options(-fsanitize=${VEXLAN_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VEXLAN_SANITIZE} -fno-sanitize-recover=all)
endif()

if(VEXLAN_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VEXLAN_BUILD_FUZZERS needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# clang leaves the sanitizer runtimes out of shared libraries (the program brings them), so a
# sanitized shared library has undefined references by design.
if((VEXLAN_SANITIZE OR VEXLAN_BUILD_FUZZERS) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(VEXLAN_NO_UNDEFINED_LINK_OPTION "")
else()
  set(VEXLAN_NO_UNDEFINED_LINK_OPTION "-Wl,--no-undefined")
endif()
