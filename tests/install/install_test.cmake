# Installs the build into a fresh prefix, then builds a small plug-in and a small C host outside
# the tree against that installed copy, and runs the host twice (found as a CMake package, and
# through pkg-config); each time its engine loads and calls the plug-in.
# Run with cmake -P; every step that fails stops the test with its output.
foreach(var BUILD_DIR WORK_DIR HOST_SOURCE_DIR PLUGIN_SOURCE_DIR LIBDIR C_COMPILER CXX_COMPILER GENERATOR PKG_CONFIG)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install test: ${var} is not set")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${what} failed (${code}):\n${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
set(root "${WORK_DIR}/root")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${prefix}" "${root}/trimel")

run("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(file
    "${LIBDIR}/libvexlan.so"
    "include/vexlan/api/tir_api.h"
    "include/vexlan/api/tir_types.h"
    "include/vexlan/plugins/vexlan_plugin.h"
    "${LIBDIR}/cmake/vexlan/vexlanConfig.cmake"
    "${LIBDIR}/cmake/vexlan/vexlanConfigVersion.cmake"
    "${LIBDIR}/pkgconfig/vexlan.pc")
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "install test: ${file} was not installed")
  endif()
endforeach()

# Every installed header compiles as C++ from the installed tree alone, so nothing they
# include was left behind.
file(GLOB_RECURSE headers RELATIVE "${prefix}/include/vexlan" "${prefix}/include/vexlan/*.h")
set(all_headers "")
foreach(header IN LISTS headers)
  string(APPEND all_headers "#include \"${header}\"\n")
endforeach()
file(WRITE "${WORK_DIR}/all_headers.cpp" "${all_headers}")
run("compiling the installed headers as C++" "${CXX_COMPILER}" -std=c++17 -fsyntax-only
  -Wall -Wextra -Werror "-I${prefix}/include/vexlan" "${WORK_DIR}/all_headers.cpp")

# A sanitized library needs its runtime in the host too, loaded first: the hosts are built with
# the same sanitizers.
set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags "-fsanitize=${SANITIZE}")
endif()

# A plug-in from the installed headers alone, in the root's plug-in folder under the name the
# engine's warm-up asks for. It takes the document accessors from the library its host loaded,
# so it is linked against nothing.
file(MAKE_DIRECTORY "${root}/lib")
run("building the plug-in" "${CXX_COMPILER}" -std=c++17 -shared -fPIC -Wall -Wextra -Werror
  "-I${prefix}/include/vexlan" "${PLUGIN_SOURCE_DIR}/bridge_plugin.cpp"
  -o "${root}/lib/_vexlan.so")

# The host's engine needs a root with a data folder and nothing from the environment.
set(host_env "${CMAKE_COMMAND}" -E env --unset=VEXLAN_ROOT --unset=VEXLAN_TRIMEL
  --unset=VEXLAN_PLUGIN_DIR)

function(check_host_output what output)
  if(NOT output STREQUAL "engine made; owners after add and release: 1
plug-in initialised; accessor answers 0
plug-in called: vexlan.plugin warmup
plug-ins warmed up
plug-in finalised
engine released; owners left: 0
")
    message(FATAL_ERROR "install test: unexpected output of the ${what} host:\n${output}")
  endif()
endfunction()

# 1. find_package(vexlan) from the prefix, nowhere else.
run("configuring the package host" "${CMAKE_COMMAND}" -S "${HOST_SOURCE_DIR}"
  -B "${WORK_DIR}/package-host" -G "${GENERATOR}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
  "-DCMAKE_C_FLAGS=${sanitize_flags}" "-DCMAKE_PREFIX_PATH=${prefix}"
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
if(NOT run_output MATCHES "vexlan found in ${prefix}/")
  message(FATAL_ERROR "install test: the package host found another vexlan:\n${run_output}")
endif()
run("building the package host" "${CMAKE_COMMAND}" --build "${WORK_DIR}/package-host")
run("running the package host" ${host_env} "${WORK_DIR}/package-host/host" "${root}")
check_host_output("package" "${run_output}")

# 2. pkg-config with only the prefix's vexlan.pc in sight.
run("pkg-config" "${CMAKE_COMMAND}" -E env "PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig"
  --unset=PKG_CONFIG_PATH "${PKG_CONFIG}" --cflags --libs vexlan)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run("building the pkg-config host" "${C_COMPILER}" -std=c99 -Wall -Wextra -pedantic -Werror
  ${sanitize_flags} "${HOST_SOURCE_DIR}/host.c" ${flags} -o "${WORK_DIR}/pkg-config-host")
run("running the pkg-config host" ${host_env} "LD_LIBRARY_PATH=${prefix}/${LIBDIR}"
  "${WORK_DIR}/pkg-config-host" "${root}")
check_host_output("pkg-config" "${run_output}")

file(REMOVE_RECURSE "${WORK_DIR}")
