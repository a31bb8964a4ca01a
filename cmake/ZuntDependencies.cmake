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

# Adds a GoogleTest executable and registers its tests with CTest.
#   zunt_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])
function(zunt_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ZUNT_SANITIZE)
    # Any test may load the software Vulkan driver; keep it mapped to the end
    # so the leak checker can name what it keeps instead of tripping over it.
    target_sources(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/zunt_platform/tests/keep_vulkan_driver.cpp)
  endif()
  gtest_discover_tests(${ARG_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# Adds a Google Benchmark executable (not run by CTest).
function(zunt_add_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT ZUNT_BUILD_BENCHMARKS)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
