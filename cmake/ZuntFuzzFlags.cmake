# Compiler flags of the fuzz build: every library built here is instrumented for coverage
# and checked by AddressSanitizer and UndefinedBehaviorSanitizer, and any
# undefined behaviour ends the run as a crash. libFuzzer's own main is linked
# only into the fuzz targets (fuzz/CMakeLists.txt).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZUNT_FUZZ needs clang (scripts/fuzz.sh uses clang++-16)")
endif()
# Line tables alone (-gline-tables-only) still let a crash's stack name files
# and lines, for less compile time; scripts/fuzz.sh asks for them in CI.
set(ZUNT_FUZZ_DEBUG_FLAGS -g CACHE STRING "Debug information flags of the fuzz build")
add_compile_options(
  -fsanitize=fuzzer-no-link,address,undefined
  -fno-sanitize-recover=all
  -fno-omit-frame-pointer
  ${ZUNT_FUZZ_DEBUG_FLAGS} -O1)
add_link_options(-fsanitize=address,undefined)
# libspng, compiled from its source with these flags (fuzz/CMakeLists.txt) in
# place of the system's library.
set(ZUNT_SPNG_LIBRARY zunt_fuzz_spng)
# clang 16 reads libstdc++ 12's <expected> only when it believes the library's
# concepts check; its own value of the macro is an older one.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-U__cpp_concepts>"
  "$<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>"
  "$<$<COMPILE_LANGUAGE:CXX>:-Wno-builtin-macro-redefined>"
  # error.hpp defaults an equality that g++ accepts and clang deletes: unused.
  "$<$<COMPILE_LANGUAGE:CXX>:-Wno-defaulted-function-deleted>")
