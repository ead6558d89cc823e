# vexlan_component(<name> LIBS <deps...>)
# Builds the static library of one subsystem from the sources of its folder and
# records it for the shared library. Includes are written from the repository root.
set(VEXLAN_COMPONENTS "" CACHE INTERNAL "")
set(VEXLAN_OBJECT_COMPONENTS "" CACHE INTERNAL "")

function(vexlan_component name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    set(VEXLAN_OBJECT_COMPONENTS ${VEXLAN_OBJECT_COMPONENTS} ${name} CACHE INTERNAL "")
  else()
    # A folder that holds only headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
  set(VEXLAN_COMPONENTS ${VEXLAN_COMPONENTS} ${name} CACHE INTERNAL "")
endfunction()

# vexlan_tests(<prefix> LIBS <deps...> [ENVIRONMENT <VAR=value...>])
# One GoogleTest executable, <prefix>_tests, for every *_test.cpp of the folder; test names are
# prefixed with <prefix>_<file stem> so `ctest -R <prefix>_<stem>` selects one file's cases.
function(vexlan_tests prefix)
  cmake_parse_arguments(ARG "" "" "LIBS;ENVIRONMENT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  vexlan_test_executable(${prefix}_tests SOURCES ${sources} LIBS ${ARG_LIBS} ENVIRONMENT ${ARG_ENVIRONMENT})
endfunction()

# vexlan_test_executable(<name> SOURCES <files...> LIBS <deps...> [ENVIRONMENT <VAR=value...>])
# A test executable of its own: for tests that need process-wide state such as
# environment variables read once per process.
function(vexlan_test_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vexlan_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_ENVIRONMENT)
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
