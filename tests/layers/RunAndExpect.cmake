# Runs a check and compares its outcome with what the test expects:
#   cmake -DCOMMAND=<program;args...> -DEXPECT=pass|fail [-DEXPECT_TEXT=<regex>[;<regex>...]]
#         -P RunAndExpect.cmake
# or configures and builds the fixture tree for one case:
#   cmake -DSOURCE=<tree> -DBINARY=<dir> -DCASE=<case> -DEXPECT=pass|fail
#         [-DEXPECT_TEXT=...] [-DRUN=<program>] [-DARGS=<-D...>] -P RunAndExpect.cmake
# What should pass must exit with 0 (configure, build and, with RUN, run);
# what should fail must fail, and its output must match every EXPECT_TEXT,
# so that it fails for the reason the case plants.
if(COMMAND)
  execute_process(COMMAND ${COMMAND} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
else()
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
endif()
message("${_out}")
if(EXPECT STREQUAL "pass" AND NOT _rc EQUAL 0)
  message(FATAL_ERROR "It should pass and did not.")
elseif(EXPECT STREQUAL "fail" AND _rc EQUAL 0)
  message(FATAL_ERROR "It should fail and passed.")
endif()
foreach(_text ${EXPECT_TEXT})
  if(NOT _out MATCHES "${_text}")
    message(FATAL_ERROR "It did not report \"${_text}\".")
  endif()
endforeach()
