# Installs the build into a fresh prefix and runs the installed tool from outside the tree: it
# must find the installed library by itself, and its language data through --data, VEXLAN_DATA
# or the installed default. Run with cmake -P; every step that fails stops the test.
foreach(var BUILD_DIR WORK_DIR BINDIR DATADIR SAMPLE_TRIMEL)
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

# Without either, the tool looks beside itself; where no data is installed it says where it
# looked.
set(installed_data "${prefix}/${DATADIR}/vexlan/trimel")
if(EXISTS "${installed_data}")
  run_tool(0 "${tool}" analyse text.txt)
else()
  run_tool(2 "${tool}" analyse text.txt)
  string(FIND "${tool_err}" "(${installed_data}) is not a folder" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "installed tool test: the default data folder is not named:\n${tool_err}")
  endif()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
