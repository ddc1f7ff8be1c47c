// The exit status of a failure, chosen by its kind (looking through wrapped causes): the one place
// where a failure becomes a number, for the process's end and for the records of a batch.
#pragma once

#include <exception>

namespace ulvano {

int exitCode(const std::exception& failure);

}  // namespace ulvano
