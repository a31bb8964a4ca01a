# ctest -P script: a game's build cooks a copy of res/ beside a link to the
# project's Cargo.toml; a file that fails to cook is named under the
# project's own res/.
#   cmake -DPROGRAM=<zunt_cook> -DWORK=<folder> -P this file
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/my_game/Cargo.toml "[package]\n")
file(MAKE_DIRECTORY ${WORK}/build/my_game/res/models)
file(CREATE_LINK ${WORK}/my_game/Cargo.toml ${WORK}/build/my_game/Cargo.toml SYMBOLIC)
file(WRITE ${WORK}/build/my_game/res/models/bad.obj "v 0 0 0\nf 1 2 3\n")
execute_process(COMMAND ${PROGRAM} ${WORK}/build/my_game/res
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "zunt_cook exited with ${status}:\n${output}${errors}")
endif()
string(FIND "${errors}" "\"${WORK}/my_game/res/models/bad.obj\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the error does not name my_game/res/models/bad.obj:\n${errors}")
endif()
string(FIND "${errors}" "${WORK}/build/" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the error names the build's copy:\n${errors}")
endif()
