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

# korvane_module_pieces(<ready var> <reason var>): whether the runtime
# defines everything a generated module and its host call. A header that
# only declares a function is not enough (the program would not link), so
# the runtime's sources are searched for the definitions. The answer is
# rechecked when a source appears or, until everything is found, when any
# runtime source changes; after that only the files that hold them count.
function(korvane_module_pieces ready_var reason_var)
  set(names interp_run_frame snes_render_frame snes_run_frame interp_reset_pc ppu_set_output
            g_aot_table g_aot_table_count g_ram_guard_table g_ram_guard_table_count)
  set(functions interp_run_frame snes_render_frame snes_run_frame interp_reset_pc ppu_set_output)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/runtime/*.cpp)
  set(found_in "")
  set(missing ${names})
  foreach(src IN LISTS sources)
    if(NOT missing)
      break()
    endif()
    if(NOT EXISTS ${src})
      continue()
    endif()
    file(READ ${src} text)
    set(hit OFF)
    foreach(name IN LISTS missing)
      if(name IN_LIST functions)
        # name(...) followed by an opening brace: a definition.
        string(REGEX MATCH "[^A-Za-z0-9_:]${name}[ \t]*\\([^;{}()]*\\)[ \t\r\n]*{" def "${text}")
        if(def)
          set(def ON)
        endif()
      else()
        # A line that names the variable with a type and no extern.
        string(REGEX MATCHALL "[^\n]*[ *&]${name}[ \t]*(=|;|\\[)[^\n]*" lines "${text}")
        set(def "")
        foreach(line IN LISTS lines)
          if(line AND NOT line MATCHES "extern" AND NOT line MATCHES "^[ \t]*//"
             AND NOT line MATCHES "^[ \t]*${name}")
            set(def ON)
          endif()
        endforeach()
      endif()
      if(def)
        list(REMOVE_ITEM missing ${name})
        set(hit ON)
      endif()
    endforeach()
    if(hit)
      list(APPEND found_in ${src})
    endif()
  endforeach()
  if(missing)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
    list(JOIN missing ", " text)
    set(${ready_var} OFF PARENT_SCOPE)
    set(${reason_var} "the runtime does not yet define ${text}" PARENT_SCOPE)
  else()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${found_in})
    set(${ready_var} ON PARENT_SCOPE)
    set(${reason_var} "" PARENT_SCOPE)
  endif()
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
