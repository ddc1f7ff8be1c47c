// The envelope that stands on standard output in place of an answer kept in a file: its size, its
// file, its count of items, its meta and page, and its first three items.
#pragma once

#include <ostream>
#include <string>

#include "ulvano/base/files/private_file.h"
#include "ulvano/service/answer_body.h"

namespace ulvano::delivery {

// The raw parts are read back from the file piece by piece and written as they come, so that
// three huge preview items are never held. Throws when out fails.
void writeEnvelope(std::ostream& out, const files::privateFile& file, const std::string& path,
                   const service::answerShape& shape);

}  // namespace ulvano::delivery
