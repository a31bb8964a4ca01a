# ctest -P script: runs `PROGRAM --help` and passes when it exits with 0 and
# its standard output holds every text of EXPECT (a ;-list).
execute_process(COMMAND ${PROGRAM} --help
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help exited with ${status}:\n${output}${errors}")
endif()
foreach(text IN LISTS EXPECT)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} --help does not mention \"${text}\":\n${output}")
  endif()
endforeach()
