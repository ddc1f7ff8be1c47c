// Reading a failure answer of the service into an apiError.
#pragma once

#include "ulvano/base/failures.h"
#include "ulvano/http/answer.h"

namespace ulvano::service {

// Never fails: what cannot be read is left out of the apiError.
apiError failureOf(const http::answer& a);

}  // namespace ulvano::service
