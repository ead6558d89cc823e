# vexlan_component(<name> LIBS <deps...>)
# Builds the static library of one subsystem from the sources of its folder and records it for
# the shared library. LIBS are the libraries below it that it calls. Includes are written from
# the repository root.
set(VEXLAN_COMPONENTS "" CACHE INTERNAL "")
set(VEXLAN_OBJECT_COMPONENTS "" CACHE INTERNAL "")

function(vexlan_component name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    set(VEXLAN_OBJECT_COMPONENTS ${VEXLAN_OBJECT_COMPONENTS} ${name} CACHE INTERNAL "")
    # For scripts/layer-arrows.py --archives: which folder each static library is made of.
    set_property(GLOBAL APPEND PROPERTY VEXLAN_STATIC_LIBRARIES "$<TARGET_FILE:${name}> ${folder}")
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
  vexlan_unity_tests(${name})
  # The support links every library of the engine, in order; naming one of them here as well
  # would put it on the link line twice.
  set(libs "")
  foreach(lib IN LISTS ARG_LIBS)
    if(NOT lib IN_LIST VEXLAN_COMPONENTS)
      list(APPEND libs ${lib})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE vexlan_test_support ${libs} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_ENVIRONMENT)
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# vexlan_order_components()
# Orders VEXLAN_COMPONENTS so that each library comes before every library it links: a link line
# built from the list then names each static library once. A link cycle stops the configuration.
function(vexlan_order_components)
  set(remaining ${VEXLAN_COMPONENTS})
  set(ordered "")
  while(remaining)
    set(placed "")
    foreach(candidate IN LISTS remaining)
      # A library may be placed once no library still waiting links it.
      set(needed FALSE)
      foreach(other IN LISTS remaining)
        get_target_property(links ${other} LINK_LIBRARIES)
        if(NOT links)
          get_target_property(links ${other} INTERFACE_LINK_LIBRARIES)
        endif()
        foreach(linked IN LISTS links)
          if(linked STREQUAL candidate AND NOT other STREQUAL candidate)
            set(needed TRUE)
          endif()
        endforeach()
      endforeach()
      if(NOT needed)
        list(APPEND placed ${candidate})
      endif()
    endforeach()
    if(NOT placed)
      message(FATAL_ERROR "These libraries link each other in a cycle: ${remaining}")
    endif()
    list(APPEND ordered ${placed})
    list(REMOVE_ITEM remaining ${placed})
  endwhile()
  set(VEXLAN_COMPONENTS ${ordered} CACHE INTERNAL "")
endfunction()

set(VEXLAN_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled together as one (0: each alone)")
function(vexlan_unity_tests target)
  if(VEXLAN_TEST_UNITY_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${VEXLAN_TEST_UNITY_BATCH})
  endif()
endfunction()
