// A CA and a server certificate for 127.0.0.1 and localhost signed by it, made with openssl in a
// temporary folder for one test: ca.pem to trust, server.pem and server.key to serve with.
#pragma once

#include <string>

#include "support/process.h"

namespace ulvano::test {

class throwawayCA {
 public:
  throwawayCA();
  std::string file(const std::string& name) const { return dir_.path() + "/" + name; }

 private:
  tempDir dir_;
};

}  // namespace ulvano::test
