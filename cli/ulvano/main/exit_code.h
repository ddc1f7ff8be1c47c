// The exit status of a failure; the table itself is in base, beside the failure kinds.
#pragma once

#include "ulvano/base/exit_code.h"

namespace ulvano::cli {

using ulvano::exitCode;

}  // namespace ulvano::cli
