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

# Each test source reads some 200,000 lines of headers (the standard library, Boost, OpenFst,
# GoogleTest) and instantiates much the same templates, so a test program compiles its sources in
# batches, each batch one compile: about half the CPU time of compiling them one by one, which
# makes the test programs the largest part of a cold build. The sources of a batch share one
# anonymous namespace, so two helpers of a folder's tests that could meet in a batch need
# different names (a second definition of a name is a compile error; an overload of another
# source's helper would not be, so keep the names apart); a source that cannot follow that is set
# apart with the source property SKIP_UNITY_BUILD_INCLUSION. A source with definitions or options
# of its own compiles alone. Editing one test source recompiles its batch;
# VEXLAN_TEST_UNITY_BATCH=1 compiles each alone.
# The batch files name their sources relative to the checkout (which is on the include path), so
# ccache keys them alike in every clone, as it does the sources themselves (CMake's own unity
# builds name them by absolute paths).
set(VEXLAN_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled together as one (1: each alone)")

# vexlan_unity_tests(<target> [RENAME <names...>])
# Compiles the sources of <target> in batches of VEXLAN_TEST_UNITY_BATCH, once the folder has
# added all of its sources and set their properties. RENAME: names that every source defines
# with external linkage (a fuzz target's entry points), numbered apart within a batch.
function(vexlan_unity_tests target)
  cmake_parse_arguments(ARG "" "" "RENAME" ${ARGN})
  if(VEXLAN_TEST_UNITY_BATCH GREATER 1)
    # A deferred call reads its arguments when it runs: they go in as text.
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL vexlan_batch_sources [[${target}]] [[${ARG_RENAME}]])")
  endif()
endfunction()

# Appends the batch gathered so far to `kept` (one source stays itself) and starts a new one.
macro(vexlan_write_batch)
  list(LENGTH batch count)
  if(count EQUAL 1)
    list(APPEND kept "${PROJECT_SOURCE_DIR}/${batch}")
  elseif(count GREATER 1)
    set(content "// Generated by CMake: sources of ${target} compiled as one.\n")
    foreach(member IN LISTS batch)
      foreach(name IN LISTS renamed)
        string(APPEND content "#define ${name} ${name}_${member_index}\n")
      endforeach()
      string(APPEND content "#include \"${member}\"\n")
      foreach(name IN LISTS renamed)
        string(APPEND content "#undef ${name}\n")
      endforeach()
      math(EXPR member_index "${member_index} + 1")
    endforeach()
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/batch_${index}.cpp")
    # Written only when the batch changes, so that a new configure recompiles nothing.
    file(CONFIGURE OUTPUT "${file}" CONTENT "${content}" @ONLY)
    # GCC takes the included sources for headers, and warns of a class there deriving from one
    # of the anonymous namespace (a fixture's test), which in a source is as it should be.
    set_source_files_properties("${file}" PROPERTIES
      COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
    list(APPEND kept "${file}")
    math(EXPR index "${index} + 1")
  endif()
  set(batch "")
endmacro()

function(vexlan_batch_sources target renamed)
  get_target_property(sources ${target} SOURCES)
  set(kept "")
  set(batch "")
  set(index 0)
  set(member_index 0)
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
    set(alone FALSE)
    if(NOT source MATCHES "\\.cpp$" OR relative MATCHES "^\\.\\.")
      set(alone TRUE)
    endif()
    foreach(property IN ITEMS SKIP_UNITY_BUILD_INCLUSION COMPILE_DEFINITIONS COMPILE_OPTIONS
                              COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value "${source}" ${property})
      if(value)
        set(alone TRUE)
      endif()
    endforeach()
    if(alone)
      list(APPEND kept "${source}")
    else()
      list(APPEND batch "${relative}")
      list(LENGTH batch count)
      if(count EQUAL VEXLAN_TEST_UNITY_BATCH)
        vexlan_write_batch()
      endif()
    endif()
  endforeach()
  vexlan_write_batch()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()
