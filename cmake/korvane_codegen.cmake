# Helpers around the code generator (korvane/korvane_cli.py): reading a
# title record, checking that the runtime offers what a generated module
# calls, and generating a module at build time for a ROM that the build makes.
include_guard(DIRECTORY)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KORVANE_CLI ${PROJECT_SOURCE_DIR}/korvane/korvane_cli.py)

# korvane_read_title_ini(<file> <prefix>): sets <prefix>_<key> in the caller
# for every "key = value" line of the [title] section.
function(korvane_read_title_ini file prefix)
  file(STRINGS ${file} lines ENCODING UTF-8)
  set(section "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^[;#]" OR line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^\\[(.*)\\]$")
      string(STRIP "${CMAKE_MATCH_1}" section)
      continue()
    endif()
    if(section STREQUAL "title" AND line MATCHES "^([A-Za-z0-9_]+)[ \t]*=[ \t]*(.*)$")
      set(${prefix}_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# korvane_c_string(<out> <text>): the text as the inside of a C string
# literal (backslashes and quotes escaped; file(STRINGS) has already kept
# control characters other than tabs out).
function(korvane_c_string out text)
  string(REGEX REPLACE "[\t\r]" " " text "${text}")
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()


# korvane_generate_module(<out dir> <rom file> <rom target> <sources var> [TITLE_INI <ini>])
# Runs the generator at build time (after <rom target> made the ROM) and
# returns the module's source files in <sources var>.
function(korvane_generate_module out_dir rom rom_target sources_var)
  cmake_parse_arguments(GEN "" "TITLE_INI" "" ${ARGN})
  set(extra "")
  set(deps ${KORVANE_CLI} ${rom})
  if(GEN_TITLE_INI)
    list(APPEND extra --title-ini ${GEN_TITLE_INI})
    list(APPEND deps ${GEN_TITLE_INI})
  endif()
  set(srcs ${out_dir}/game_module.cpp ${out_dir}/dispatch_v2.c)
  add_custom_command(OUTPUT ${out_dir}.stamp
    BYPRODUCTS ${srcs} ${out_dir}/title.ini
    COMMAND ${Python3_EXECUTABLE} ${KORVANE_CLI} generate --project-root ${PROJECT_SOURCE_DIR}
            --rom ${rom} --out-dir ${out_dir} ${extra}
    COMMAND ${CMAKE_COMMAND} -E touch ${out_dir}.stamp
    DEPENDS ${deps} ${rom_target}
    COMMENT "korvane generate ${out_dir}")
  get_filename_component(name ${out_dir} NAME)
  add_custom_target(korvane_gen_${name} DEPENDS ${out_dir}.stamp)
  set(${sources_var} ${srcs} PARENT_SCOPE)
endfunction()
