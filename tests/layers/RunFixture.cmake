# Configures and builds the fixture tree for one case and checks the outcome:
#   cmake -DSOURCE=<tree> -DBINARY=<dir> -DCASE=<case> -DEXPECT=pass|fail
#         [-DEXPECT_TEXT=<regex>[;<regex>...]] [-DRUN=<program>] [-DARGS=<-D...>]
#         -P RunFixture.cmake
# A case that should pass must configure, build and (with RUN) run with exit
# code 0; one that should fail must fail, and its output must match every
# EXPECT_TEXT, so that it fails for the reason the case plants.
file(REMOVE_RECURSE ${BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja -DFIXTURE_CASE=${CASE} ${ARGS}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(_rc EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _build ERROR_VARIABLE _build)
  string(APPEND _out "${_build}")
endif()
if(_rc EQUAL 0 AND RUN)
  execute_process(COMMAND ${BINARY}/${RUN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _run ERROR_VARIABLE _run)
  string(APPEND _out "${RUN} exited with ${_rc}\n${_run}")
endif()
message("${_out}")
if(EXPECT STREQUAL "pass" AND NOT _rc EQUAL 0)
  message(FATAL_ERROR "Case ${CASE} should build and did not.")
elseif(EXPECT STREQUAL "fail" AND _rc EQUAL 0)
  message(FATAL_ERROR "Case ${CASE} should fail and built.")
endif()
foreach(_text ${EXPECT_TEXT})
  if(NOT _out MATCHES "${_text}")
    message(FATAL_ERROR "Case ${CASE} did not report \"${_text}\".")
  endif()
endforeach()
