# The layers check itself, on small trees made for it: each case is a few files and their includes,
# and whether the check must refuse them.
# cmake -DLAYERS=<layers.cmake> -DWORK=<an empty directory of its own> -P layers_cases.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
# A case: its name, what the refusal must say ("-" where the check must pass), then FILE=INCLUDED
# pairs, INCLUDED a header under cli/ulvano ("-" for a file that includes nothing).
function(layers_case name refusal)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 file)
    list(GET parts 1 included)
    set(text "// ${name}\n")
    if(NOT included STREQUAL "-")
      string(APPEND text "#include \"ulvano/${included}\"\n")
    endif()
    file(APPEND ${root}/${file} "${text}")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${LAYERS} RESULT_VARIABLE result OUTPUT_QUIET
                  ERROR_VARIABLE said)
  string(REGEX REPLACE "[ \n]+" " " said "${said}")
  if(refusal STREQUAL "-")
    if(NOT result EQUAL 0)
      string(APPEND failures "${name}: refused, and should have passed: ${said}\n")
    endif()
  elseif(result EQUAL 0)
    string(APPEND failures "${name}: passed, and should have been refused\n")
  else()
    string(FIND "${said}" "${refusal}" at)
    if(at EQUAL -1)
      string(APPEND failures "${name}: refused without saying \"${refusal}\": ${said}\n")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(bottom cli/ulvano/commands/table.cpp=commands/arguments.h cli/ulvano/commands/arguments.h=-)
layers_case(downward - ${bottom} cli/ulvano/commands/delivery/deliver.h=commands/arguments.h
            cli/ulvano/commands/data/data_command.cpp=commands/delivery/deliver.h
            cli/ulvano/commands/batch/run.cpp=commands/batch/run.h cli/ulvano/commands/batch/run.h=service/client.h
            tests/commands/tasks/task_test.cpp=commands/delivery/deliver.h)
layers_case(theTableIncludesACommand "table.cpp: #include \"ulvano/commands/data/data_command.h\"" ${bottom} cli/ulvano/commands/table.cpp=commands/data/data_command.h)
layers_case(sideways "calls.cpp: #include \"ulvano/commands/data/parameters.h\"" ${bottom} cli/ulvano/commands/batch/calls.cpp=commands/data/parameters.h)
layers_case(sidewaysInATest "paid_test.cpp: #include \"ulvano/commands/tasks/task_command.h\"" ${bottom} tests/commands/data/paid_test.cpp=commands/tasks/task_command.h)
layers_case(deliveryIncludesACommand "deliver.cpp: #include \"ulvano/commands/data/summaries.h\"" ${bottom} cli/ulvano/commands/delivery/deliver.cpp=commands/data/summaries.h)
layers_case(aFolderOfNoRank "commands/extra/x.h: in no folder of commands/" ${bottom} cli/ulvano/commands/extra/x.h=commands/arguments.h)
layers_case(aLoop "cli/ulvano/commands/table: its includes lead back to it" cli/ulvano/commands/arguments.cpp=commands/table.h cli/ulvano/commands/table.h=commands/arguments.h)
layers_case(aLongerLoop "cli/ulvano/commands/delivery/a: its includes lead back to it" cli/ulvano/commands/delivery/a.h=commands/delivery/b.h
            cli/ulvano/commands/delivery/b.cpp=commands/delivery/c.h cli/ulvano/commands/delivery/c.h=commands/delivery/a.h)
layers_case(aLayerUp "client.cpp: #include \"ulvano/commands/table.h\"" cli/ulvano/service/client.cpp=commands/table.h)

if(failures)
  message(FATAL_ERROR "the layers check:\n${failures}")
endif()
