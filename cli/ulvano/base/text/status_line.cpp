// A stream's status line is its buffer's, when the buffer offers one and can show it now.
#include "ulvano/base/text/status_line.h"

namespace ulvano::text {

statusLine* statusLineOf(std::ostream& out) { return dynamic_cast<statusLine*>(out.rdbuf()); }

}  // namespace ulvano::text
