# find_package(Zunt) for a game that builds the engine inside its own build.
# Point CMake at this folder of an engine checkout:
#
#   cmake -S my_game -B build -DZunt_DIR=/path/to/zunt/cmake
#
# (or put the checkout on CMAKE_PREFIX_PATH). The engine is then built as part
# of the game's build, in <build>/zunt, without its tests, benchmarks and
# examples; the game uses zunt_add_game_project() (ZuntGame.cmake) to build
# its library, its resources and the host beside them. A game that uses an
# engine built already points Zunt_DIR at that build folder instead, whose
# ZuntConfig.cmake imports what was built there (ZuntPackage.cmake).
include_guard(GLOBAL)
get_filename_component(ZUNT_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT TARGET zunt_game_api)
  add_subdirectory(${ZUNT_ROOT} ${CMAKE_BINARY_DIR}/zunt EXCLUDE_FROM_ALL)
endif()
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
include(ZuntGame)
set(Zunt_FOUND TRUE)
