# Installs the build into a fresh prefix and runs the installed tool from outside the tree: it
# must find the installed library by itself, and its language data through --data, VEXLAN_DATA
# or the installed default, and take a user's rules from a compile to a run over a folder; a C
# host of the installed library finds the same data with no option. Run with cmake -P; every
# step that fails stops the test.
foreach(var BUILD_DIR WORK_DIR BINDIR LIBDIR DATADIR SAMPLE_TRIMEL HAVE_ENGLISH C_COMPILER HOST_SOURCE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "installed tool test: ${var} is not set")
  endif()
endforeach()

set(prefix "${WORK_DIR}/prefix")
set(tool "${prefix}/${BINDIR}/vexlan")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/text.txt" "The old man walked to the market.")

# Runs the installed tool with nothing of the engine's in the environment.
function(run_tool expected_code)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=VEXLAN_DATA --unset=VEXLAN_ROOT
      --unset=VEXLAN_TRIMEL --unset=LD_LIBRARY_PATH ${ARGN}
    WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code STREQUAL "${expected_code}")
    message(FATAL_ERROR "installed tool test: ${ARGN}\nexit ${code}, not ${expected_code}\n"
      "${out}\n${err}")
  endif()
  set(tool_out "${out}" PARENT_SCOPE)
  set(tool_err "${err}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "installed tool test: the install failed (${code}):\n${err}")
endif()
if(NOT EXISTS "${tool}")
  message(FATAL_ERROR "installed tool test: ${BINDIR}/vexlan was not installed")
endif()

run_tool(0 "${tool}" --help)
if(NOT tool_out MATCHES "^usage: vexlan COMMAND")
  message(FATAL_ERROR "installed tool test: unexpected help:\n${tool_out}")
endif()

set(analysis "sentence 0-33\n  0-3\tThe\t")
run_tool(0 "${tool}" analyse --data "${SAMPLE_TRIMEL}" text.txt)
if(NOT tool_out MATCHES "^${analysis}")
  message(FATAL_ERROR "installed tool test: unexpected analysis with --data:\n${tool_out}")
endif()
run_tool(0 "${CMAKE_COMMAND}" -E env "VEXLAN_DATA=${SAMPLE_TRIMEL}" "${tool}" analyse text.txt)
if(NOT tool_out MATCHES "^${analysis}")
  message(FATAL_ERROR "installed tool test: unexpected analysis with VEXLAN_DATA:\n${tool_out}")
endif()

# Without either, the tool takes the language data installed beside it: the full English
# package when the build made it, else the sample package.
set(installed_data "${prefix}/${DATADIR}/vexlan/trimel")
if(NOT IS_DIRECTORY "${installed_data}")
  message(FATAL_ERROR "installed tool test: the sample package was not installed")
endif()
if(HAVE_ENGLISH AND NOT IS_DIRECTORY "${prefix}/${DATADIR}/vexlan/trimel-english")
  message(FATAL_ERROR "installed tool test: the full English package was not installed")
endif()
run_tool(0 "${tool}" analyse text.txt)
if(NOT tool_out MATCHES "^sentence 0-33\n  0-3\tThe\t")
  message(FATAL_ERROR "installed tool test: unexpected analysis with the installed data:\n"
    "${tool_out}")
endif()

# A user's own rules from end to end, all with the installed data: a source with an error, the
# same source mended, its rule tests, and a run over a folder on four threads.
file(WRITE "${WORK_DIR}/broken.vex" "rule:{ <\"Dr.\" }=Doctor;\n")
run_tool(1 "${tool}" compile broken.vex -o broken.dom)
if(NOT tool_err MATCHES "^broken.vex:1:[0-9]+: error: ")
  message(FATAL_ERROR "installed tool test: no diagnostic for broken.vex:\n${tool_err}")
endif()
file(WRITE "${WORK_DIR}/rules.vex" "@test: Dr. Smith said nothing.\n"
  "@expected: Dr. Smith = Doctor\n"
  "rule:{ <\"Dr\\.\"> <+init-cap> }=Doctor;\n")
run_tool(0 "${tool}" compile rules.vex -o rules.dom)
if(NOT EXISTS "${WORK_DIR}/rules.dom")
  message(FATAL_ERROR "installed tool test: compile wrote no domain")
endif()
run_tool(0 "${tool}" test rules.vex)
if(NOT tool_out MATCHES "rules.vex:3:1: note: @test\\(ok\\): Dr. Smith said nothing.")
  message(FATAL_ERROR "installed tool test: unexpected rule test report:\n${tool_out}")
endif()
file(WRITE "${WORK_DIR}/texts/a.txt" "Dr. Smith came.")
file(WRITE "${WORK_DIR}/texts/b.txt" "Nobody came.")
file(WRITE "${WORK_DIR}/texts/c/d.txt" "Then Dr. Jones left.")
run_tool(0 "${tool}" run -q -d rules.dom --entities --jobs 4 texts)
set(entities "texts/a.txt\t0\t9\tDoctor\tDr. Smith\ntexts/c/d.txt\t5\t14\tDoctor\tDr. Jones\n")
if(NOT tool_out STREQUAL entities)
  message(FATAL_ERROR "installed tool test: unexpected entities:\n${tool_out}")
endif()

# A C host of the installed library that names no data: its engine finds the same package.
set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags "-fsanitize=${SANITIZE}")
endif()
execute_process(COMMAND "${C_COMPILER}" -std=c99 -Wall -Wextra -Werror ${sanitize_flags}
    "-I${prefix}/include/vexlan" "${HOST_SOURCE}" "-L${prefix}/${LIBDIR}" -lvexlan
    "-Wl,-rpath,${prefix}/${LIBDIR}" -o "${WORK_DIR}/host"
  RESULT_VARIABLE code ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "installed tool test: the C host does not build:\n${err}")
endif()
run_tool(0 "${WORK_DIR}/host")
set(expected_data "${installed_data}")
if(HAVE_ENGLISH)
  set(expected_data "${prefix}/${DATADIR}/vexlan/trimel-english")
endif()
string(FIND "${tool_out}" "data: ${expected_data}\n" at)
if(NOT at EQUAL 0 OR NOT tool_out MATCHES "\\[3,0,3,\"The\",")
  message(FATAL_ERROR "installed tool test: the host's engine did not take the installed "
    "data (${expected_data}):\n${tool_out}\n${tool_err}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
