# Building libraries that the engine loads at run time (the runtime library
# and game libraries), and the build output of a game:
#
#   <output>/zunt_native
#   <output>/data/libzunt_game.so
#   <output>/data/libzunt_runtime.so
#   <output>/data/libwebgpu_wrapper.so
#   <output>/data/libzunt_runtime_hot_reloaded.so   the runtime for hot reload
#   <output>/zunt_cook                          cooks for hot reload
#   <output>/zunt_game_build.txt                what ZuntLauncher rebuilds
#
# zunt_native finds its game project two directories above itself (or through
# ZUNT_GAME_PROJECT_DIR), so <output> is usually <game project>/target/debug.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/ZuntResources.cmake)

# A game configured without a build type is built as the engine is: optimised,
# with debug information. -DCMAKE_BUILD_TYPE=Debug (or Release) picks another.
get_property(zunt_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT CMAKE_BUILD_TYPE AND NOT zunt_multi_config)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
  message(STATUS "No CMAKE_BUILD_TYPE given: the game is built as RelWithDebInfo")
endif()

# The engine's targets go by their package names, Zunt::<name>: imported from
# an engine built elsewhere (the ZuntConfig.cmake of its build folder or of its
# install prefix), or aliases of the targets of an engine built in this build.
if(NOT DEFINED ZUNT_ENGINE_SOURCE_ROOT)
  # The engine is part of this build: its sources are where this file is.
  get_filename_component(ZUNT_ENGINE_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
endif()

# Hot reload finds the engine workspace by walking up from the host: the
# top-level build folder holds a view of it, engine/, with links to the
# engine's sources, a Cargo.toml naming every game project of the build (the
# host's member test) and the build launcher in zunt_launcher/target/debug.
set(ZUNT_ENGINE_WORKSPACE_VIEW ${CMAKE_BINARY_DIR}/engine CACHE INTERNAL "The engine workspace view of this build folder")
file(MAKE_DIRECTORY ${ZUNT_ENGINE_WORKSPACE_VIEW})
foreach(member zunt_core zunt_engine)
  file(CREATE_LINK ${ZUNT_ENGINE_SOURCE_ROOT}/${member} ${ZUNT_ENGINE_WORKSPACE_VIEW}/${member} SYMBOLIC)
endforeach()
set_property(GLOBAL PROPERTY ZUNT_GAME_PROJECT_NAMES "")
function(zunt_write_engine_workspace_manifest)
  get_property(names GLOBAL PROPERTY ZUNT_GAME_PROJECT_NAMES)
  set(members "")
  foreach(name IN LISTS names)
    string(APPEND members "  \"${name}\",\n")
  endforeach()
  file(CONFIGURE OUTPUT ${ZUNT_ENGINE_WORKSPACE_VIEW}/Cargo.toml
    CONTENT "# The engine workspace of this build folder and its game projects.\n[workspace]\nmembers = [\n${members}]\n")
endfunction()
# Written once the whole build is configured, so that it names the games
# declared after the engine too (a game whose build brings the engine in).
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zunt_write_engine_workspace_manifest)

# An engine built elsewhere: its build launcher goes into this build's view,
# and hot reload rebuilds its runtime in the engine's own build folder (an
# installed engine is not rebuilt).
if(TARGET Zunt::zunt_launcher)
  get_target_property(zunt_engine_imported Zunt::zunt_launcher IMPORTED)
else()
  set(zunt_engine_imported FALSE)
endif()
if(zunt_engine_imported)
  set(launcher_copy ${ZUNT_ENGINE_WORKSPACE_VIEW}/zunt_launcher/target/debug/ZuntLauncher)
  add_custom_command(
    OUTPUT ${launcher_copy}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Zunt::zunt_launcher> ${launcher_copy}
    DEPENDS $<TARGET_FILE:Zunt::zunt_launcher>
    VERBATIM)
  add_custom_target(zunt_workspace_launcher DEPENDS ${launcher_copy})
  if(ZUNT_ENGINE_BUILD_DIR)
    # Says nothing when the engine's build has nothing to do.
    set(build_runtime ${CMAKE_BINARY_DIR}/zunt_build_engine_runtime.cmake)
    file(CONFIGURE OUTPUT ${build_runtime} @ONLY CONTENT [[
execute_process(COMMAND "@CMAKE_COMMAND@" --build "@ZUNT_ENGINE_BUILD_DIR@" --target zunt_runtime zunt_game_header
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(NOT output MATCHES "^(\\[[0-9]+/[0-9]+\\] Re-checking globbed directories\\.\\.\\.\n)?ninja: no work to do\\.\n$")
  message("Building the runtime in the engine's build folder @ZUNT_ENGINE_BUILD_DIR@:\n${output}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The engine's build failed in @ZUNT_ENGINE_BUILD_DIR@")
endif()
]])
    add_custom_target(zunt_engine_runtime
      COMMAND ${CMAKE_COMMAND} -P ${build_runtime}
      VERBATIM)
  else()
    add_custom_target(zunt_engine_runtime
      COMMAND ${CMAKE_COMMAND} -E echo "The engine is installed: its runtime is not rebuilt"
      VERBATIM)
  endif()
endif()

# A shared library loaded with the dynamic loader: exports only `EXPORT`
# (every other symbol is local), binds its own symbols to itself, has no
# undefined symbols, and finds the libraries beside it first.
#   zunt_configure_loadable_library(target EXPORT symbol OUTPUT_DIRECTORY dir
#                                   [OUTPUT_NAME name])
function(zunt_configure_loadable_library target)
  cmake_parse_arguments(ARG "" "EXPORT;OUTPUT_DIRECTORY;OUTPUT_NAME" "" ${ARGN})
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.map)
  # Written only when it changes: a newer file would link the library again.
  file(CONFIGURE OUTPUT ${version_script} CONTENT "{\n  global: ${ARG_EXPORT};\n  local: *;\n};\n" @ONLY)
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${target})
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    BUILD_RPATH "$ORIGIN"
    LINK_DEPENDS ${version_script})
  target_link_options(${target} PRIVATE
    -Wl,--no-undefined
    -Wl,-Bsymbolic
    -Wl,--as-needed
    -Wl,--version-script=${version_script})
endfunction()

# Game code is compiled as the engine is: C++23 (or the later standard the
# game's CMAKE_CXX_STANDARD names) without GNU extensions unless the game's
# CMAKE_CXX_EXTENSIONS asks for them, position-independent, with hidden
# symbols, against the game API. The full debug information (-g) of an
# optimised build with debug information is cut to line tables: a crash
# report's library+offset still names the function and line (addr2line -f -e
# <library> <offset>), at a fraction of the compile time; a Debug build keeps
# the full information for a debugger.
#
# A precompiled game API serves such a compile only when the compiler, its
# flags and the language level are those it was made with (the compiler
# quietly parses the headers again otherwise): `key` is set to them.
#   zunt_compile_as_game(target key)
function(zunt_compile_as_game target key)
  set(standard 23)
  if(CMAKE_CXX_STANDARD GREATER 23 AND NOT CMAKE_CXX_STANDARD EQUAL 98)
    set(standard ${CMAKE_CXX_STANDARD})
  endif()
  set(extensions OFF)
  if(CMAKE_CXX_EXTENSIONS)
    set(extensions ON)
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD ${standard}
    CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS ${extensions}
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(CMAKE_CXX_FLAGS_RELWITHDEBINFO MATCHES "(^| )-g( |$)")
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  endif()
  target_link_libraries(${target} PRIVATE Zunt::zunt_game_api)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  set(${key} "${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_VERSION} | ${CMAKE_CXX_FLAGS} | ${CMAKE_CXX_FLAGS_${type}} | ${CMAKE_BUILD_TYPE} | ${standard} ${extensions}" PARENT_SCOPE)
endfunction()

# Parsing zunt_game_api.hpp, and with it most of the engine's headers, is
# most of the compile of a game file. A precompiled header holds that parse
# for every game file of a build; this target makes it (and compiles nothing
# else).
#   zunt_add_game_header(target)
function(zunt_add_game_header target)
  set(source ${CMAKE_BINARY_DIR}/zunt_game_header.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Only makes the precompiled game API that the games of this build share.\n")
  add_library(${target} OBJECT ${source})
  zunt_compile_as_game(${target} key)
  target_precompile_headers(${target} PRIVATE <zunt_game_api.hpp>)
  set_target_properties(${target} PROPERTIES ZUNT_GAME_HEADER_KEY "${key}" UNITY_BUILD OFF)
endfunction()

# Compiles the game `target` after the precompiled game API: the engine's own
# (zunt_game_header, in this build or in the engine's build folder that
# find_package(Zunt) found) where it suits this game's compile, else one made
# in this build for every game compiled alike.
function(zunt_use_game_header target)
  zunt_compile_as_game(${target} key)
  if(TARGET zunt_game_header)
    get_target_property(engine_key zunt_game_header ZUNT_GAME_HEADER_KEY)
    if(engine_key STREQUAL key)
      target_precompile_headers(${target} REUSE_FROM zunt_game_header)
      return()
    endif()
  elseif(ZUNT_GAME_HEADER AND ZUNT_GAME_HEADER_KEY STREQUAL key AND EXISTS ${ZUNT_GAME_HEADER}.gch)
    # The engine's build folder: its header is made again whenever the engine
    # builds its runtime (hot reload does too).
    target_compile_options(${target} PRIVATE -Winvalid-pch -include ${ZUNT_GAME_HEADER})
    get_target_property(sources ${target} SOURCES)
    set_property(SOURCE ${sources} APPEND PROPERTY OBJECT_DEPENDS ${ZUNT_GAME_HEADER}.gch)
    return()
  endif()
  string(SHA1 hash "${key}")
  string(SUBSTRING ${hash} 0 8 hash)
  if(NOT TARGET zunt_game_header_${hash})
    zunt_add_game_header(zunt_game_header_${hash})
  endif()
  target_precompile_headers(${target} REUSE_FROM zunt_game_header_${hash})
endfunction()

# Hot reload links the game library at every save, and most of the link is the
# engine's libraries and their debug information: lld links it several times
# quicker than the system's linker, which is used where lld is missing.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ZUNT_HAVE_LLD)
function(zunt_link_game_quickly target)
  if(ZUNT_HAVE_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

# A game library: libzunt_game.so in <output>/data, exporting only get_game,
# with its own copy of the engine code. Beside it the host, the runtime
# library and the WebGPU library are copied, so <output> runs on its own.
#   zunt_add_game(target OUTPUT_DIRECTORY dir SOURCES ... [LIBS ...])
function(zunt_add_game target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_OUTPUT_DIRECTORY)
    message(FATAL_ERROR "zunt_add_game(${target}): OUTPUT_DIRECTORY is required")
  endif()
  set(data_dir ${ARG_OUTPUT_DIRECTORY}/data)
  add_library(${target} SHARED ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  zunt_use_game_header(${target})
  zunt_link_game_quickly(${target})
  zunt_configure_loadable_library(${target}
    EXPORT get_game
    OUTPUT_DIRECTORY ${data_dir}
    OUTPUT_NAME zunt_game)

  get_filename_component(webgpu_name ${ZUNT_WEBGPU_LIBRARY} NAME)
  set(copies
    ${ARG_OUTPUT_DIRECTORY}/zunt_native
    ${ARG_OUTPUT_DIRECTORY}/zunt_cook
    ${data_dir}/libzunt_runtime.so
    ${data_dir}/libzunt_runtime_hot_reloaded.so
    ${data_dir}/${webgpu_name})
  add_custom_command(
    OUTPUT ${copies}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${data_dir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Zunt::zunt_native> ${ARG_OUTPUT_DIRECTORY}/zunt_native
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Zunt::zunt_cook> ${ARG_OUTPUT_DIRECTORY}/zunt_cook
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Zunt::zunt_runtime> ${data_dir}/libzunt_runtime.so
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Zunt::zunt_runtime> ${data_dir}/libzunt_runtime_hot_reloaded.so
    COMMAND ${CMAKE_COMMAND} -E copy ${ZUNT_WEBGPU_LIBRARY} ${data_dir}/${webgpu_name}
    DEPENDS Zunt::zunt_native Zunt::zunt_cook Zunt::zunt_runtime
            $<TARGET_FILE:Zunt::zunt_native> $<TARGET_FILE:Zunt::zunt_cook>
            $<TARGET_FILE:Zunt::zunt_runtime> ${ZUNT_WEBGPU_LIBRARY}
    COMMENT "Placing zunt_native and the runtime beside ${target}"
    VERBATIM)
  add_custom_target(${target}_host ALL DEPENDS ${copies})

  # Hot reload: what the build launcher rebuilds for this output, and the
  # game project's name for the workspace's member list.
  if(TARGET zunt_engine_runtime)
    set(runtime_target zunt_engine_runtime)
  else()
    set(runtime_target zunt_runtime)
  endif()
  file(GENERATE OUTPUT ${ARG_OUTPUT_DIRECTORY}/zunt_game_build.txt CONTENT
"build_directory=${CMAKE_BINARY_DIR}
game_target=${target}
game_library=${data_dir}/libzunt_game.so
runtime_target=${runtime_target}
runtime_library=$<TARGET_FILE:Zunt::zunt_runtime>
")
  get_filename_component(project_dir ${ARG_OUTPUT_DIRECTORY}/../.. ABSOLUTE)
  get_filename_component(project_name ${project_dir} NAME)
  set_property(GLOBAL APPEND PROPERTY ZUNT_GAME_PROJECT_NAMES ${project_name})
  if(TARGET zunt_workspace_launcher)
    add_dependencies(${target}_host zunt_workspace_launcher)
  elseif(TARGET zunt_launcher)
    add_dependencies(${target}_host zunt_launcher)
  else()
    set_property(GLOBAL APPEND PROPERTY ZUNT_GAME_HOST_TARGETS ${target}_host)
  endif()
endfunction()

# Copies the WebGPU library into `dir` after `target` is built, for libraries
# and executables that find it through $ORIGIN.
function(zunt_copy_webgpu_library target dir)
  get_filename_component(webgpu_name ${ZUNT_WEBGPU_LIBRARY} NAME)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZUNT_WEBGPU_LIBRARY} ${dir}/${webgpu_name}
    VERBATIM)
endfunction()

# A whole game project built in the engine's layout, from a source project
# folder that holds Cargo.toml, src/ and res/ (with res/config.ini):
#
#   <build>/<target>/Cargo.toml, src       links to the sources
#   <build>/<target>/res/                  the resources, copied as they change,
#                                          and what zunt_cook made of them
#   <build>/<target>/target/debug/zunt_native   the host; data/ beside it
#
# Run <build>/<target>/target/debug/zunt_native to play it.
#   zunt_add_game_project(target SOURCES ... [PROJECT_DIR dir] [LIBS ...]
#                         [RESOURCE_DEPENDS file ...])
# PROJECT_DIR defaults to the current source folder. RESOURCE_DEPENDS are
# files that other rules of the build write into <build>/<target>/res, cooked
# with the rest. Sets <target>_PROJECT_DIR and <target>_OUTPUT_DIR (the host's
# folder) in the caller's scope; the target <target>_game builds everything.
function(zunt_add_game_project target)
  cmake_parse_arguments(ARG "" "PROJECT_DIR" "SOURCES;LIBS;RESOURCE_DEPENDS" ${ARGN})
  if(NOT ARG_PROJECT_DIR)
    set(ARG_PROJECT_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  foreach(required Cargo.toml src res/config.ini)
    if(NOT EXISTS ${ARG_PROJECT_DIR}/${required})
      message(FATAL_ERROR "zunt_add_game_project(${target}): ${ARG_PROJECT_DIR} has no "
        "${required}; a game project holds Cargo.toml, src/ and res/config.ini")
    endif()
  endforeach()
  set(project_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(res_dir ${project_dir}/res)
  set(output_dir ${project_dir}/target/debug)
  file(MAKE_DIRECTORY ${project_dir})
  file(CREATE_LINK ${ARG_PROJECT_DIR}/Cargo.toml ${project_dir}/Cargo.toml SYMBOLIC)
  file(CREATE_LINK ${ARG_PROJECT_DIR}/src ${project_dir}/src SYMBOLIC)

  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${ARG_PROJECT_DIR}/${source})
    endif()
    list(APPEND sources ${source})
  endforeach()
  zunt_add_game(${target} OUTPUT_DIRECTORY ${output_dir} SOURCES ${sources} LIBS ${ARG_LIBS})

  file(GLOB_RECURSE res_files CONFIGURE_DEPENDS RELATIVE ${ARG_PROJECT_DIR}/res
       ${ARG_PROJECT_DIR}/res/*)
  set(res_copies)
  foreach(file IN LISTS res_files)
    add_custom_command(
      OUTPUT ${res_dir}/${file}
      COMMAND ${CMAKE_COMMAND} -E copy ${ARG_PROJECT_DIR}/res/${file} ${res_dir}/${file}
      DEPENDS ${ARG_PROJECT_DIR}/res/${file}
      VERBATIM)
    list(APPEND res_copies ${res_dir}/${file})
  endforeach()
  # zunt_cook rebuilds only what is out of date, so a stamp tells the build
  # when it last ran.
  set(cook_stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_cook.stamp)
  zunt_forget_deleted_resources(${CMAKE_CURRENT_BINARY_DIR}/${target}_res_files.txt
    "${res_files}" ${res_dir} ${cook_stamp})
  add_custom_command(
    OUTPUT ${cook_stamp}
    COMMAND $<TARGET_FILE:Zunt::zunt_cook> ${res_dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${cook_stamp}
    DEPENDS Zunt::zunt_cook $<TARGET_FILE:Zunt::zunt_cook> ${res_copies} ${ARG_RESOURCE_DEPENDS}
    COMMENT "Cooking the resources of ${target}"
    VERBATIM)
  add_custom_target(${target}_resources ALL DEPENDS ${cook_stamp})
  add_custom_target(${target}_game)
  add_dependencies(${target}_game ${target} ${target}_host ${target}_resources)
  set(${target}_PROJECT_DIR ${project_dir} PARENT_SCOPE)
  set(${target}_OUTPUT_DIR ${output_dir} PARENT_SCOPE)
endfunction()
