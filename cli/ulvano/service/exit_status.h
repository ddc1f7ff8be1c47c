// The exit status a failure answer of the service earns; failureOf gives it to each apiError.
#pragma once

#include "ulvano/base/exit_code.h"
#include "ulvano/base/failures.h"

namespace ulvano::service {

int exitStatusOf(const apiError& failure);

}  // namespace ulvano::service
