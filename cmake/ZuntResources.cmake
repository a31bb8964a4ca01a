# What the build keeps of a game's resources.
include_guard(GLOBAL)

# Keeps the build's copy of a game's res/ in step with the source when files
# are deleted there: the build copies each file of the source res/ (RES_FILES,
# relative paths) into RES_DIR and remembers the list in MANIFEST. A file gone
# from the list since the last configure is removed from RES_DIR with its
# cooked twins (<stem>.cooked_*), and the cook runs again (STAMP goes), so
# that the next cook and the game never see a resource the developer no
# longer has. The globbing of the source folder configures again when a file
# goes.
#   zunt_forget_deleted_resources(manifest res_files res_dir stamp)
function(zunt_forget_deleted_resources manifest res_files res_dir stamp)
  if(EXISTS ${manifest})
    file(STRINGS ${manifest} previous)
    foreach(file IN LISTS previous)
      if(NOT file IN_LIST res_files)
        get_filename_component(folder ${file} DIRECTORY)
        get_filename_component(stem ${file} NAME_WLE)
        if(folder)
          set(folder ${folder}/)
        endif()
        file(GLOB cooked ${res_dir}/${folder}${stem}.cooked_*)
        file(REMOVE ${res_dir}/${file} ${cooked} ${stamp})
        message(STATUS "res/${file} was deleted; removed from ${res_dir}")
      endif()
    endforeach()
  endif()
  list(JOIN res_files "\n" text)
  file(WRITE ${manifest} "${text}\n")
endfunction()
