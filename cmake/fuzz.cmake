# KORVANE_FUZZ: the build scripts/fuzz.sh makes with clang. Everything is
# compiled with libFuzzer's coverage instrumentation and the address and
# undefined-behaviour sanitizers; the targets in tests/fuzz/ link libFuzzer's
# own main. Without it those targets get the replay main of tests/fuzz/ and
# run under ctest like any test.
option(KORVANE_FUZZ "Build the fuzz targets of tests/fuzz with libFuzzer (clang only)" OFF)
if(KORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KORVANE_FUZZ needs clang (scripts/fuzz.sh configures it)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
