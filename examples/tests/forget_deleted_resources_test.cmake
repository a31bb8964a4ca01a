# cmake -DZUNT_CMAKE_DIR=<engine>/cmake -DWORK=<empty folder> -P this file
#
# A build copy of res/ made by an earlier configure; then a file is deleted
# from the game's res/: the next configure removes it and its cooked twin from
# the copy, and the cook stamp, and leaves everything else alone.
cmake_minimum_required(VERSION 3.25)
include(${ZUNT_CMAKE_DIR}/ZuntResources.cmake)

set(res ${WORK}/build_res)
set(manifest ${WORK}/res_files.txt)
set(stamp ${WORK}/cook.stamp)
file(REMOVE_RECURSE ${WORK})
foreach(file config.ini models/cube.obj models/cube.cooked_mesh models/cube_albedo.cooked_tex
             textures/old.png textures/old.cooked_tex textures/kept.png textures/kept.cooked_tex
             generated.png)
  file(WRITE ${res}/${file} "x")
endforeach()
file(WRITE ${stamp} "")

zunt_forget_deleted_resources(${manifest} "config.ini;models/cube.obj;textures/old.png;textures/kept.png"
  ${res} ${stamp})
if(NOT EXISTS ${res}/textures/old.png OR NOT EXISTS ${stamp})
  message(FATAL_ERROR "the first configure removed something")
endif()

# textures/old.png and models/cube.obj are deleted from the game's res/.
zunt_forget_deleted_resources(${manifest} "config.ini;textures/kept.png" ${res} ${stamp})
foreach(gone textures/old.png textures/old.cooked_tex models/cube.obj models/cube.cooked_mesh)
  if(EXISTS ${res}/${gone})
    message(FATAL_ERROR "${gone} is still in the build's copy")
  endif()
endforeach()
if(EXISTS ${stamp})
  message(FATAL_ERROR "the cook stamp stayed: the cook would not run again")
endif()
# Files the build did not copy stay (another rule made them), and so does the
# cooked output of another source that merely begins with the same name.
foreach(kept config.ini textures/kept.png textures/kept.cooked_tex generated.png
             models/cube_albedo.cooked_tex)
  if(NOT EXISTS ${res}/${kept})
    message(FATAL_ERROR "${kept} was removed")
  endif()
endforeach()

# Nothing deleted: nothing happens.
file(WRITE ${stamp} "")
zunt_forget_deleted_resources(${manifest} "config.ini;textures/kept.png" ${res} ${stamp})
if(NOT EXISTS ${stamp})
  message(FATAL_ERROR "the stamp went although nothing was deleted")
endif()
message(STATUS "passed")
