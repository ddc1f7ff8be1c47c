// A CA and a server certificate for 127.0.0.1 and localhost signed by it, made with openssl in a
// temporary folder for one test: ca.pem to trust, server.pem and server.key to serve with, and
// ca.key, with which ca.pem serves as a self-signed certificate.
#pragma once

#include <string>

#include "support/process.h"

namespace ulvano::test {

class throwawayCA {
 public:
  throwawayCA();
  std::string file(const std::string& name) const { return dir_.path() + "/" + name; }
  // Another certificate signed by the CA, NAME.pem with its key NAME.key, for the names given as
  // subjectAltName writes them ("DNS:localhost,IP:127.0.0.1"), the first also its subject's, valid
  // for `days` from now: -1 is one that expired a day ago.
  void issue(const std::string& name, const std::string& altNames, int days) const;

 private:
  tempDir dir_;
};

}  // namespace ulvano::test
