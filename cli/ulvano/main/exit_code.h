// The exit status of a failure, chosen by its kind (looking through wrapped causes).
#pragma once

#include <exception>

namespace ulvano::cli {

int exitCode(const std::exception& failure);

}  // namespace ulvano::cli
