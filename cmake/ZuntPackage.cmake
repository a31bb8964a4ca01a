# The engine as a CMake package, so that a game links the libraries and tools
# built here instead of building the engine again:
#
#   cmake -S my_game -B my_game/build -DZunt_DIR=<this build folder>
#
# (or, after `cmake --install <build> --prefix <prefix>`,
# -DCMAKE_PREFIX_PATH=<prefix>). The build folder's ZuntConfig.cmake uses the
# targets exported here and this checkout's cmake/ files; the install prefix
# gets its own copies, the headers and the WebGPU library.
set(zunt_package_targets
  zunt_imgui zunt_core zunt_platform zunt_engine zunt_game_api zunt_runtime zunt_native zunt_cook zunt_launcher)
set(zunt_package_cmake_dir lib/cmake/Zunt)

install(TARGETS ${zunt_package_targets} EXPORT ZuntTargets
  ARCHIVE DESTINATION lib/zunt
  LIBRARY DESTINATION lib/zunt
  RUNTIME DESTINATION bin)
foreach(module zunt_core zunt_platform zunt_engine zunt_runtime)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${module}/src/ DESTINATION include/zunt/${module}
    FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h")
endforeach()
install(DIRECTORY ${ZUNT_IMGUI_SOURCE_DIR}/ DESTINATION include/zunt/imgui
  FILES_MATCHING PATTERN "*.h" PATTERN "backends" EXCLUDE PATTERN "examples" EXCLUDE
  PATTERN "misc" EXCLUDE PATTERN "docs" EXCLUDE)
install(FILES ${ZUNT_WEBGPU_LIBRARY} DESTINATION lib/zunt)
get_filename_component(zunt_webgpu_name ${ZUNT_WEBGPU_LIBRARY} NAME)

# The build folder. Its games share the precompiled game API made here where
# they are compiled alike (ZuntGame.cmake).
export(EXPORT ZuntTargets NAMESPACE Zunt:: FILE ${PROJECT_BINARY_DIR}/ZuntTargets.cmake)
get_target_property(zunt_game_header_dir zunt_game_header BINARY_DIR)
set(zunt_game_header ${zunt_game_header_dir}/CMakeFiles/zunt_game_header.dir/cmake_pch.hxx)
get_target_property(zunt_game_header_key zunt_game_header ZUNT_GAME_HEADER_KEY)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/ZuntConfig.cmake @ONLY CONTENT
[[# The engine built in this folder, for a game's find_package(Zunt):
#   cmake -S my_game -B my_game/build -DZunt_DIR=@PROJECT_BINARY_DIR@
include_guard(GLOBAL)
# Its exported targets and the engine's cmake/ files are named by the
# absolute paths they had when the engine was configured.
get_filename_component(zunt_here "${CMAKE_CURRENT_LIST_DIR}" REALPATH)
get_filename_component(zunt_built_in "@PROJECT_BINARY_DIR@" REALPATH)
if(NOT zunt_here STREQUAL zunt_built_in)
  message(FATAL_ERROR "The engine's build folder was moved: it was configured in "
    "@PROJECT_BINARY_DIR@ and is now ${CMAKE_CURRENT_LIST_DIR}, and its files still name the old "
    "place. Configure and build the engine again where it is now "
    "(cmake -S @PROJECT_SOURCE_DIR@ -B ${CMAKE_CURRENT_LIST_DIR} && cmake --build "
    "${CMAKE_CURRENT_LIST_DIR}), or install it (cmake --install <build folder> --prefix <prefix>) "
    "and configure the game with -DCMAKE_PREFIX_PATH=<prefix>: an install can be moved.")
endif()
if(NOT EXISTS "@PROJECT_SOURCE_DIR@/cmake/ZuntImport.cmake")
  message(FATAL_ERROR "The engine's sources are no longer in @PROJECT_SOURCE_DIR@, where the "
    "build folder ${CMAKE_CURRENT_LIST_DIR} was configured from. Configure and build the engine "
    "again from where its sources are now.")
endif()
set(ZUNT_TARGETS_FILE "${CMAKE_CURRENT_LIST_DIR}/ZuntTargets.cmake")
set(ZUNT_WEBGPU_LIBRARY "@ZUNT_WEBGPU_LIBRARY@")
set(ZUNT_ENGINE_SOURCE_ROOT "@PROJECT_SOURCE_DIR@")
set(ZUNT_ENGINE_BUILD_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(ZUNT_GAME_HEADER "@zunt_game_header@")
set(ZUNT_GAME_HEADER_KEY [==[@zunt_game_header_key@]==])
include("@PROJECT_SOURCE_DIR@/cmake/ZuntImport.cmake")
]])

# The install prefix.
install(EXPORT ZuntTargets NAMESPACE Zunt:: DESTINATION ${zunt_package_cmake_dir})
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package/ZuntConfig.cmake @ONLY CONTENT
[[# The engine installed in this prefix, for a game's find_package(Zunt):
#   cmake -S my_game -B my_game/build -DCMAKE_PREFIX_PATH=<prefix>
include_guard(GLOBAL)
get_filename_component(zunt_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(ZUNT_TARGETS_FILE "${CMAKE_CURRENT_LIST_DIR}/ZuntTargets.cmake")
set(ZUNT_WEBGPU_LIBRARY "${zunt_prefix}/lib/zunt/@zunt_webgpu_name@")
set(ZUNT_ENGINE_SOURCE_ROOT "${zunt_prefix}/include/zunt")
set(ZUNT_ENGINE_BUILD_DIR "")
include("${CMAKE_CURRENT_LIST_DIR}/ZuntImport.cmake")
]])
install(FILES ${PROJECT_BINARY_DIR}/package/ZuntConfig.cmake
  ${PROJECT_SOURCE_DIR}/cmake/ZuntImport.cmake ${PROJECT_SOURCE_DIR}/cmake/ZuntGame.cmake
  ${PROJECT_SOURCE_DIR}/cmake/ZuntResources.cmake
  DESTINATION ${zunt_package_cmake_dir})
