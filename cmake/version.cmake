# The version has one home: the text that `ulvano --version` prints. The build reads it from
# there, so the package can never carry another number than the program it holds.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../cli/ulvano/main/run.cpp ulvano_version_line
     REGEX "^const char\\* const version = \"[0-9]+\\.[0-9]+\\.[0-9]+\";$")
if(NOT ulvano_version_line MATCHES "\"([0-9]+\\.[0-9]+\\.[0-9]+)\"")
  message(FATAL_ERROR "cannot find the version text in cli/ulvano/main/run.cpp")
endif()
set(ULVANO_VERSION ${CMAKE_MATCH_1})
