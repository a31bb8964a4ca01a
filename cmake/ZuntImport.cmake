# Brings in an engine built elsewhere, for a game's find_package(Zunt): what
# its libraries link against, then its targets (Zunt::zunt_game_api, the host
# Zunt::zunt_native, the cook Zunt::zunt_cook, the runtime Zunt::zunt_runtime
# and the build launcher Zunt::zunt_launcher). Included by the ZuntConfig.cmake
# of an engine build folder or install prefix, which set first:
#   ZUNT_TARGETS_FILE        the exported targets
#   ZUNT_WEBGPU_LIBRARY      the WebGPU library the engine was built with
#   ZUNT_ENGINE_SOURCE_ROOT  where zunt_core/ and zunt_engine/ are
#   ZUNT_ENGINE_BUILD_DIR    the engine's build folder (empty when installed)
#   ZUNT_GAME_HEADER, ZUNT_GAME_HEADER_KEY
#                            the build folder's precompiled game API and how it
#                            was compiled (unset when installed)
include_guard(GLOBAL)
include(CMakeFindDependencyMacro)
find_dependency(fmt)
find_dependency(Threads)
find_dependency(SDL2 CONFIG)
find_dependency(PkgConfig)
# Each entry: the prefix the engine's build used, then its pkg-config modules
# (comma-separated).
foreach(module ZUNT_PLATFORM_OPENAL:openal ZUNT_ENGINE_SPNG:spng
               ZUNT_ENGINE_SNDFILE:sndfile ZUNT_ENGINE_VORBIS:vorbis,ogg)
  string(REPLACE ":" ";" module ${module})
  list(GET module 0 prefix)
  list(GET module 1 names)
  string(REPLACE "," ";" names ${names})
  if(NOT TARGET PkgConfig::${prefix})
    pkg_check_modules(${prefix} REQUIRED QUIET IMPORTED_TARGET ${names})
  endif()
endforeach()

if(NOT EXISTS "${ZUNT_WEBGPU_LIBRARY}")
  message(FATAL_ERROR "The engine's WebGPU library ${ZUNT_WEBGPU_LIBRARY} is missing.")
endif()
if(NOT TARGET zunt_webgpu_library)
  add_library(zunt_webgpu_library SHARED IMPORTED)
  set_target_properties(zunt_webgpu_library PROPERTIES
    IMPORTED_LOCATION ${ZUNT_WEBGPU_LIBRARY}
    IMPORTED_NO_SONAME ON)
endif()

include(${ZUNT_TARGETS_FILE})

# Built targets only: say so before the game's build fails on a missing file.
foreach(target zunt_core zunt_platform zunt_engine zunt_runtime zunt_native zunt_cook zunt_launcher)
  set(file "")
  foreach(config ${CMAKE_BUILD_TYPE} RELWITHDEBINFO RELEASE DEBUG MINSIZEREL NOCONFIG)
    string(TOUPPER "${config}" config)
    get_target_property(file Zunt::${target} IMPORTED_LOCATION_${config})
    if(file)
      break()
    endif()
  endforeach()
  if(file AND NOT EXISTS "${file}")
    if(ZUNT_ENGINE_BUILD_DIR)
      message(FATAL_ERROR "The engine in ${ZUNT_ENGINE_BUILD_DIR} is not built yet (${file} is "
        "missing). Build it first: cmake --build ${ZUNT_ENGINE_BUILD_DIR}")
    else()
      message(FATAL_ERROR "The installed engine lacks ${file}; install it again.")
    endif()
  endif()
endforeach()

list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
include(ZuntGame)
set(Zunt_FOUND TRUE)
