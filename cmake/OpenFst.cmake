# OpenFst, compiled from Debian's source package with the engine's own fst/log.h.
#
# OpenFst reports errors through a log-message class that its headers define; the engine
# replaces that class (core-afst/openfst/fst/log.h) so that a fatal report becomes an
# AFSTException instead of exit(1). Debian's binary libfst has its own class compiled in,
# so the library is built here from the source that scripts/install-deps.sh fetches
# (apt-get source openfst) into a folder outside the repository.
#
# Targets:
#   vexlan_openfst  static library: OpenFst's src/lib plus the engine's log-message class
#   OpenFst::fst    what components link: the library, linked whole so that OpenFst's
#                   load-time registrations (network types, flags) are always present

set(VEXLAN_OPENFST_DIR "$ENV{VEXLAN_OPENFST_DIR}" CACHE PATH
    "Folder into which scripts/install-deps.sh fetched OpenFst's Debian source")
if(NOT VEXLAN_OPENFST_DIR)
  set(VEXLAN_OPENFST_DIR "/opt/vexlan-deps/openfst" CACHE PATH
      "Folder into which scripts/install-deps.sh fetched OpenFst's Debian source" FORCE)
endif()

# The fetch step records the unpacked tree's name in .fetched; fall back to the newest
# openfst-* tree when the stamp is missing.
set(_openfst_root "")
if(EXISTS "${VEXLAN_OPENFST_DIR}/.fetched")
  file(STRINGS "${VEXLAN_OPENFST_DIR}/.fetched" _openfst_tree LIMIT_COUNT 1)
  set(_openfst_root "${VEXLAN_OPENFST_DIR}/${_openfst_tree}")
else()
  file(GLOB _openfst_trees LIST_DIRECTORIES true "${VEXLAN_OPENFST_DIR}/openfst-*")
  if(_openfst_trees)
    list(SORT _openfst_trees COMPARE NATURAL ORDER DESCENDING)
    list(GET _openfst_trees 0 _openfst_root)
  endif()
endif()

if(NOT _openfst_root OR NOT EXISTS "${_openfst_root}/src/include/fst/fst.h"
   OR NOT EXISTS "${_openfst_root}/src/lib/fst.cc")
  message(FATAL_ERROR
    "OpenFst source not found under ${VEXLAN_OPENFST_DIR}.\n"
    "Run scripts/install-deps.sh: it fetches Debian's openfst source package there "
    "(set VEXLAN_OPENFST_DIR, in the environment or as a CMake cache entry, to use "
    "another folder).")
endif()

set(OPENFST_SOURCE_DIR "${_openfst_root}" CACHE INTERNAL "Unpacked OpenFst source tree")
get_filename_component(_openfst_name "${_openfst_root}" NAME)
string(REGEX REPLACE "^openfst-" "" OPENFST_VERSION "${_openfst_name}")
if(NOT OPENFST_VERSION VERSION_EQUAL 1.7.9)
  message(WARNING "OpenFst ${OPENFST_VERSION} found; the engine's fst/log.h follows 1.7.9")
endif()

# Makefile.am of src/lib lists exactly these; the rest of OpenFst is headers.
set(_openfst_lib_sources
  compat.cc encode.cc flags.cc fst.cc fst-types.cc mapped-file.cc properties.cc
  symbol-table.cc symbol-table-ops.cc util.cc weight.cc)
list(TRANSFORM _openfst_lib_sources PREPEND "${_openfst_root}/src/lib/")

set(_openfst_log_dir "${PROJECT_SOURCE_DIR}/core-afst/openfst")

add_library(vexlan_openfst STATIC ${_openfst_lib_sources} "${_openfst_log_dir}/fst_log.cpp")
# OpenFst's own code is not ours to clean up: no warnings for it, while the engine's
# log-message class keeps the project's warnings.
set_source_files_properties(${_openfst_lib_sources} PROPERTIES COMPILE_OPTIONS "-w")
set_source_files_properties("${_openfst_log_dir}/fst_log.cpp" PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
# The engine's fst/log.h must be found before OpenFst's; OpenFst's headers are system
# headers so that their warnings stay out of the engine's builds.
target_include_directories(vexlan_openfst BEFORE PUBLIC "${_openfst_log_dir}")
target_include_directories(vexlan_openfst SYSTEM PUBLIC "${_openfst_root}/src/include")
# Never dlopen() "<type>-fst.so" for an unknown network type named in a file.
target_compile_definitions(vexlan_openfst PUBLIC FST_NO_DYNAMIC_LINKING)
target_compile_features(vexlan_openfst PUBLIC cxx_std_17)
target_link_libraries(vexlan_openfst PUBLIC Threads::Threads)

add_library(vexlan_openfst_whole INTERFACE)
target_link_libraries(vexlan_openfst_whole INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vexlan_openfst>")
add_library(OpenFst::fst ALIAS vexlan_openfst_whole)

unset(_openfst_root)
unset(_openfst_tree)
unset(_openfst_trees)
unset(_openfst_name)
unset(_openfst_lib_sources)
unset(_openfst_log_dir)
