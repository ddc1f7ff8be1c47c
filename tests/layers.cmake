# The layers' include order, checked by reading every source: a file under cli/ulvano/LAYER, or
# its test under tests/LAYER, may include the headers of its own layer and of those below it,
# never of one above. The libraries
# link the same way, but a header-only arrow back up would slip past the linker. The sandbox
# shares no code with the client at all.
#
# Inside commands/ the folders are layers too: the table and the parser at its top level are the
# bottom, delivery stands on them, and each command's folder stands on delivery; the command
# folders include nothing of each other. And no header or source of commands/ reaches itself
# through its own includes.
# cmake -DROOT=<source dir> -P layers.cmake
cmake_minimum_required(VERSION 3.25)
set(layers base http service commands main)
# The folders of commands/ ("." is its top level) and the rank of each.
set(commandFolders . delivery data tasks catalog batch collect)
set(commandRanks 0 1 2 2 2 2 3)

# The folder inside commands/ of a path below it, and that folder's rank (-1 for one not listed).
function(command_folder path folderOut rankOut)
  set(folder .)
  if(path MATCHES "^commands/([^/]+)/")
    set(folder ${CMAKE_MATCH_1})
  endif()
  list(FIND commandFolders ${folder} index)
  set(rank -1)
  if(index GREATER -1)
    list(GET commandRanks ${index} rank)
  endif()
  set(${folderOut} ${folder} PARENT_SCOPE)
  set(${rankOut} ${rank} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/cli/ulvano/*.cpp ${ROOT}/cli/ulvano/*.h ${ROOT}/sandbox/*.cpp
     ${ROOT}/sandbox/*.h ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h)
set(failures "")
set(units "")
foreach(source IN LISTS sources)
  if(source MATCHES "^(tests/)?sandbox/")
    set(rank -1)
  elseif(source MATCHES "^tests/support/" OR NOT source MATCHES "^(cli/ulvano|tests)/[^/]+/")
    list(LENGTH layers rank)  # the program's entry and the tests' helpers, above every layer
  elseif(source MATCHES "^(cli/ulvano|tests)/([^/]+)/")
    list(FIND layers ${CMAKE_MATCH_2} rank)
    if(rank EQUAL -1)
      string(APPEND failures "${source}: in no layer (${layers})\n")
      continue()
    endif()
  endif()
  # Where in commands/ the file stands, and its unit: a header and its source are one.
  set(folder .)
  set(unit "")
  if(source MATCHES "^(cli/ulvano|tests)/(commands/.*)$")
    command_folder(${CMAKE_MATCH_2} folder subrank)
    if(subrank EQUAL -1)
      string(APPEND failures "${source}: in no folder of commands/ (${commandFolders})\n")
      continue()
    endif()
    if(source MATCHES "^cli/ulvano/(commands/.*)\\.(h|cpp)$")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" unit)
      list(APPEND units ${unit})
      string(REGEX REPLACE "\\.(h|cpp)$" "" named_${unit} "${source}")
    endif()
  endif()
  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"ulvano/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"ulvano/([^\"]+)\".*$" "\\1" path "${line}")
    string(REGEX REPLACE "/.*$" "" included "${path}")
    list(FIND layers ${included} includedRank)
    if(rank EQUAL -1 OR includedRank EQUAL -1 OR includedRank GREATER rank)
      string(APPEND failures "${source}: ${line}\n")
    elseif(included STREQUAL "commands" AND rank EQUAL includedRank)
      # Within commands/: its own folder, or a folder of a lower rank.
      command_folder(${path} includedFolder includedSubrank)
      if(NOT includedFolder STREQUAL folder AND NOT includedSubrank LESS subrank)
        string(APPEND failures "${source}: ${line}\n")
      endif()
      if(unit)
        string(REGEX REPLACE "\\.(h|cpp)$" "" target "${path}")
        string(MAKE_C_IDENTIFIER "${target}" target)
        if(NOT target STREQUAL unit)
          list(APPEND edges_${unit} ${target})
        endif()
      endif()
    endif()
  endforeach()
endforeach()

# A loop: a unit of commands/ that its own includes lead back to.
list(REMOVE_DUPLICATES units)
foreach(unit IN LISTS units)
  set(seen "")
  set(next ${edges_${unit}})
  while(next)
    list(POP_FRONT next reached)
    if(reached STREQUAL unit)
      string(APPEND failures "${named_${unit}}: its includes lead back to it\n")
      break()
    endif()
    if(NOT reached IN_LIST seen)
      list(APPEND seen ${reached})
      list(APPEND next ${edges_${reached}})
    endif()
  endwhile()
endforeach()

if(failures)
  message(FATAL_ERROR "includes against the layers (${layers}, each above the one before):\n${failures}")
endif()
