# Setup build or playable build.
#
# Without a generated game module the `korvane` program is the setup build:
# its SnesInit stops the program and says how to generate one. Once
# korvane/korvane_cli.py has written a complete module into KORVANE_GEN_DIR
# (default src/gen; complete = its marker file dispatch_v2.c exists), the same
# target becomes the playable build: it links the module's sources instead of
# the setup stand-ins, and its title descriptor is made from the module's
# title record (title.ini). The module directory is globbed with
# CONFIGURE_DEPENDS, so a build after a generation run reconfigures by itself.
#
# Also here: the headless frame-rate benchmark of the demo (korvane_bench_demo).
include(${PROJECT_SOURCE_DIR}/cmake/korvane_codegen.cmake)

set(KORVANE_GEN_DIR "${PROJECT_SOURCE_DIR}/src/gen" CACHE PATH "Directory of the generated game module")
set(KORVANE_PLAYABLE OFF)

# Any file appearing in, leaving or changing name in the module directory
# re-runs the configuration.
file(GLOB korvane_gen_any CONFIGURE_DEPENDS ${KORVANE_GEN_DIR}/*)
set(korvane_gen_marker ${KORVANE_GEN_DIR}/dispatch_v2.c)
set(korvane_gen_title ${KORVANE_GEN_DIR}/title.ini)

# Fills KT_<key> with the title record's values, escaped for C string literals.
macro(korvane_title_values ini)
  korvane_read_title_ini(${ini} KT_raw)
  foreach(key display_name region rom_file_name rom_sha256 rom_crc32 title_id version sram_path)
    korvane_c_string(KT_${key} "${KT_raw_${key}}")
  endforeach()
  set(KT_player_count 2)
  if(KT_raw_player_count MATCHES "^[0-9]$")
    set(KT_player_count ${KT_raw_player_count})
  endif()
  # Host features the record switches on: "1" on, anything else off.
  foreach(flag ingame_launcher)
    set(KT_${flag} 0)
    if(KT_raw_${flag} STREQUAL "1")
      set(KT_${flag} 1)
    endif()
  endforeach()
endmacro()

if(TARGET korvane AND EXISTS ${korvane_gen_marker})
  if(NOT EXISTS ${korvane_gen_title})
    message(WARNING "korvane: ${KORVANE_GEN_DIR} has no title.ini; building the setup build")
  else()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${korvane_gen_title})
    korvane_title_values(${korvane_gen_title})
    if(KT_display_name STREQUAL "")
      message(FATAL_ERROR "korvane: ${korvane_gen_title} has no display_name")
    endif()
    set(KORVANE_TITLE_SOURCE ${korvane_gen_title})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/title_record.cpp.in
                   ${CMAKE_BINARY_DIR}/generated/title_record.cpp @ONLY)
    file(GLOB korvane_gen_sources CONFIGURE_DEPENDS ${KORVANE_GEN_DIR}/*.cpp ${KORVANE_GEN_DIR}/*.c)
    # The module is generated from the player's own ROM: a warning in it
    # never stops their build, whatever KORVANE_WERROR says.
    set_source_files_properties(${korvane_gen_sources} PROPERTIES COMPILE_OPTIONS -Wno-error)
    get_target_property(korvane_sources korvane SOURCES)
    list(FILTER korvane_sources EXCLUDE REGEX "desktop/app/(setup_module|title_default)\\.cpp$")
    set_property(TARGET korvane PROPERTY SOURCES
      ${korvane_sources} ${korvane_gen_sources} ${CMAKE_BINARY_DIR}/generated/title_record.cpp)
    target_include_directories(korvane PRIVATE ${PROJECT_SOURCE_DIR})
    set(KORVANE_PLAYABLE ON)
    message(STATUS "korvane: playable build of \"${KT_raw_display_name}\" (module in ${KORVANE_GEN_DIR})")
  endif()
endif()
if(TARGET korvane AND NOT KORVANE_PLAYABLE)
  message(STATUS "korvane: setup build (no generated module in ${KORVANE_GEN_DIR})")
endif()

# What the last configuration made of `korvane`, for run.sh: "playable <title>"
# or "setup <why>".
if(KORVANE_PLAYABLE)
  file(WRITE ${CMAKE_BINARY_DIR}/korvane_build_kind.txt "playable ${KT_raw_display_name}\n")
elseif(NOT EXISTS ${korvane_gen_marker})
  file(WRITE ${CMAKE_BINARY_DIR}/korvane_build_kind.txt "setup no generated module in ${KORVANE_GEN_DIR}\n")
else()
  file(WRITE ${CMAKE_BINARY_DIR}/korvane_build_kind.txt "setup the generated module is incomplete\n")
endif()

# The demo as a playable program of its own, whatever KORVANE_GEN_DIR holds:
# the desktop tests run the player's road (keys in a real window, ROM files
# with and without copier headers, save slots, options) against it. Its
# module is generated at build time into the build tree.
if(TARGET test_desktop AND TARGET korvane_demo_rom)
  korvane_generate_module(${CMAKE_BINARY_DIR}/demo_play_gen ${KORVANE_DEMO_ROM} korvane_demo_rom
                          korvane_demo_play_srcs TITLE_INI ${KORVANE_DEMO_TITLE_INI})
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KORVANE_DEMO_TITLE_INI})
  korvane_title_values(${KORVANE_DEMO_TITLE_INI})
  set(KORVANE_TITLE_SOURCE ${KORVANE_DEMO_TITLE_INI})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/title_record.cpp.in
                 ${CMAKE_BINARY_DIR}/generated/demo_play_title.cpp @ONLY)
  add_executable(korvane_demo_play ${PROJECT_SOURCE_DIR}/desktop/app/main.cpp ${korvane_demo_play_srcs}
                 ${CMAKE_BINARY_DIR}/generated/demo_play_title.cpp)
  add_dependencies(korvane_demo_play korvane_gen_demo_play_gen korvane_assets)
  target_include_directories(korvane_demo_play PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(korvane_demo_play PRIVATE korvane_desktop)
  set_target_properties(korvane_demo_play PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/demo_play
                                                     OUTPUT_NAME korvane)
  add_dependencies(test_desktop korvane_demo_play)
  target_compile_definitions(test_desktop PRIVATE KORVANE_DEMO_PLAY_EXE="$<TARGET_FILE:korvane_demo_play>"
                                                  KORVANE_DEMO_ROM="${KORVANE_DEMO_ROM}")
endif()

# Headless frames per second of the demo under the interpreter floor, with its
# own module generated at build time (the tree's module may be another game's).
if(KORVANE_BENCH AND TARGET korvane_demo_rom)
  find_package(benchmark REQUIRED)
  korvane_generate_module(${CMAKE_BINARY_DIR}/bench_demo_gen ${KORVANE_DEMO_ROM} korvane_demo_rom
                          korvane_bench_demo_srcs TITLE_INI ${KORVANE_DEMO_TITLE_INI})
  add_executable(korvane_bench_demo ${PROJECT_SOURCE_DIR}/bench/playable/bench_demo_frames.cpp
                 ${korvane_bench_demo_srcs})
  add_dependencies(korvane_bench_demo korvane_gen_bench_demo_gen)
  target_include_directories(korvane_bench_demo PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(korvane_bench_demo PRIVATE ${KORVANE_CORE_LIBS} benchmark::benchmark
                        benchmark::benchmark_main)
  target_compile_definitions(korvane_bench_demo PRIVATE KORVANE_DEMO_ROM="${KORVANE_DEMO_ROM}")
endif()
