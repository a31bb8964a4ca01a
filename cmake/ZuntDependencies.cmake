# Outside libraries. Everything comes from Debian's packages except the WebGPU
# library, which scripts/setup.sh places in .deps/webgpu.
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

if(ZUNT_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ZUNT_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

set(ZUNT_WEBGPU_LIBRARY ${zunt_SOURCE_DIR}/.deps/webgpu/libwebgpu_wrapper.so
    CACHE FILEPATH "The WebGPU C library")
if(NOT EXISTS ${ZUNT_WEBGPU_LIBRARY})
  message(FATAL_ERROR
    "WebGPU library not found at ${ZUNT_WEBGPU_LIBRARY}.\n"
    "Run ${zunt_SOURCE_DIR}/scripts/setup.sh to fetch it there, or set ZUNT_WEBGPU_LIBRARY "
    "to the path of libwebgpu_wrapper.so (-DZUNT_WEBGPU_LIBRARY=...).")
endif()
add_library(zunt_webgpu_library SHARED IMPORTED GLOBAL)
set_target_properties(zunt_webgpu_library PROPERTIES
  IMPORTED_LOCATION ${ZUNT_WEBGPU_LIBRARY}
  IMPORTED_NO_SONAME ON)

# Dear ImGui 1.86, built from its source (Debian's source package, which
# scripts/setup.sh unpacks into .deps/imgui) rather than taken from Debian's
# libimgui-dev, whose checks stop the process with assert(): here a failed
# check goes to the engine's hook (zunt_engine/src/gui/gui_slip.hpp), so that
# a slip in a game's interface is reported instead. Every user of its headers
# sees the same configuration.
set(ZUNT_IMGUI_SOURCE_DIR ${zunt_SOURCE_DIR}/.deps/imgui CACHE PATH
  "The source of Dear ImGui 1.86 (imgui.cpp and its headers)")
if(NOT EXISTS ${ZUNT_IMGUI_SOURCE_DIR}/imgui.cpp)
  message(FATAL_ERROR
    "Dear ImGui 1.86 source not found in ${ZUNT_IMGUI_SOURCE_DIR}.\n"
    "Run ${zunt_SOURCE_DIR}/scripts/setup.sh to unpack it there, or set ZUNT_IMGUI_SOURCE_DIR "
    "(-DZUNT_IMGUI_SOURCE_DIR=...).")
endif()
add_library(zunt_imgui STATIC
  ${ZUNT_IMGUI_SOURCE_DIR}/imgui.cpp
  ${ZUNT_IMGUI_SOURCE_DIR}/imgui_draw.cpp
  ${ZUNT_IMGUI_SOURCE_DIR}/imgui_tables.cpp
  ${ZUNT_IMGUI_SOURCE_DIR}/imgui_widgets.cpp
  ${zunt_SOURCE_DIR}/zunt_engine/src/gui/gui_slip.cpp)
target_include_directories(zunt_imgui SYSTEM PUBLIC
  $<BUILD_INTERFACE:${ZUNT_IMGUI_SOURCE_DIR}>
  $<INSTALL_INTERFACE:include/zunt/imgui>)
target_include_directories(zunt_imgui PUBLIC
  $<BUILD_INTERFACE:${zunt_SOURCE_DIR}/zunt_engine/src>
  $<INSTALL_INTERFACE:include/zunt/zunt_engine>)
target_compile_definitions(zunt_imgui PUBLIC IMGUI_USER_CONFIG="gui/imgui_user_config.hpp")
set_target_properties(zunt_imgui PROPERTIES POSITION_INDEPENDENT_CODE ON)
# The library's own code is not held to this project's warnings.
set_source_files_properties(${ZUNT_IMGUI_SOURCE_DIR}/imgui.cpp ${ZUNT_IMGUI_SOURCE_DIR}/imgui_draw.cpp
  ${ZUNT_IMGUI_SOURCE_DIR}/imgui_tables.cpp ${ZUNT_IMGUI_SOURCE_DIR}/imgui_widgets.cpp
  PROPERTIES COMPILE_OPTIONS -w)

# How CTest runs a test executable: "case" gives every test case a CTest
# entry and a process of its own (gtest_discover_tests); "executable" runs
# each executable once with all its cases, which saves the start-up of a
# process per case (about half a CPU second each under the sanitizers). A
# failing case is named in the executable's output either way.
if(ZUNT_SANITIZE)
  set(zunt_default_test_processes executable)
else()
  set(zunt_default_test_processes case)
endif()
set(ZUNT_TEST_PROCESSES ${zunt_default_test_processes} CACHE STRING
  "One CTest entry per test case (case) or per test executable (executable)")
set_property(CACHE ZUNT_TEST_PROCESSES PROPERTY STRINGS case executable)

# Adds a GoogleTest executable and registers its tests with CTest.
#   zunt_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [PROPERTIES name value ...]
#                 [WHOLE])
# PROPERTIES are further CTest properties of its tests. WHOLE registers the
# executable as one test in every build: its cases share state (a project in
# the build folder) and must run one after the other, and the properties of
# discovered cases lose all but the first label and what follows the labels.
function(zunt_add_test)
  cmake_parse_arguments(ARG "WHOLE" "NAME" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test support that keeps something for the whole process (the shared test
  # GPU device) releases it in a GoogleTest environment's tear-down.
  target_compile_definitions(${ARG_NAME} PRIVATE ZUNT_GTEST_PROCESS)
  # Test code is compiled for a quick build rather than for speed: the code
  # under test keeps its own optimisation, and GoogleTest's expansions cost
  # a third less to compile at -Og than at -O2.
  target_compile_options(${ARG_NAME} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
  if(ZUNT_UNITY_BUILD_TESTS)
    set_target_properties(${ARG_NAME} PROPERTIES UNITY_BUILD ON)
  endif()
  if(ZUNT_SANITIZE)
    # Any test may load the software Vulkan driver; keep it mapped to the end
    # so the leak checker can name what it keeps instead of tripping over it.
    target_sources(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/zunt_platform/src/webgpu/keep_vulkan_driver.cpp)
  endif()
  if(ARG_WHOLE OR ZUNT_TEST_PROCESSES STREQUAL "executable")
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # All of an executable's cases together may take long on a small machine.
    # Death tests start the executable again instead of forking it: a fork
    # of a process whose earlier cases left threads running (a GPU driver's)
    # may hang.
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 3000
      ENVIRONMENT GTEST_DEATH_TEST_STYLE=threadsafe ${ARG_PROPERTIES})
    if("gpu" IN_LIST ARG_LABELS)
      # The GPU tests take longest: started first, they do not trail the rest.
      set_tests_properties(${ARG_NAME} PROPERTIES COST 100)
    endif()
  else()
    gtest_discover_tests(${ARG_NAME}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS "${ARG_LABELS}" ${ARG_PROPERTIES}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Adds a Google Benchmark executable (not run by CTest).
function(zunt_add_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT ZUNT_BUILD_BENCHMARKS)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  # benchmark_skip.hpp: failing a run so that its repetitions still aggregate.
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/zunt_core/benchmarks)
endfunction()
