# The layers' include order, checked by reading every source: a file under cli/ulvano/LAYER, or
# its test under tests/LAYER, may include the headers of its own layer and of those below it,
# never of one above. The libraries
# link the same way, but a header-only arrow back up would slip past the linker. The sandbox
# shares no code with the client at all.
# cmake -DROOT=<source dir> -P layers.cmake
set(layers base http service commands main)

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/cli/ulvano/*.cpp ${ROOT}/cli/ulvano/*.h ${ROOT}/sandbox/*.cpp
     ${ROOT}/sandbox/*.h ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h)
set(failures "")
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
  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"ulvano/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"ulvano/([^/\"]+).*$" "\\1" included "${line}")
    list(FIND layers ${included} includedRank)
    if(rank EQUAL -1 OR includedRank EQUAL -1 OR includedRank GREATER rank)
      string(APPEND failures "${source}: ${line}\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "includes against the layers (${layers}, each above the one before):\n${failures}")
endif()
