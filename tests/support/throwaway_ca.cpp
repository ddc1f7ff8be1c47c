// Three openssl commands: the CA, the server's request, the server's certificate.
#include "support/throwaway_ca.h"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace ulvano::test {

namespace {

const std::string openssl = "/usr/bin/openssl";

void run(const std::vector<std::string>& argv) {
  const processResult r = runProcess(argv, {"PATH=/usr/bin:/bin"});
  if (r.exitStatus != 0) throw std::runtime_error(argv[1] + " failed: " + r.err);
}

}  // namespace

throwawayCA::throwawayCA() {
  const std::string ec = "ec_paramgen_curve:prime256v1";
  run({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", file("ca.key"), "-out",
       file("ca.pem"), "-days", "1", "-subj", "/CN=ulvano test CA"});
  run({openssl, "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", file("server.key"), "-out",
       file("server.csr"), "-subj", "/CN=localhost"});
  std::ofstream(file("ext.cnf")) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
  run({openssl, "x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
       "-CAcreateserial", "-out", file("server.pem"), "-days", "1", "-extfile", file("ext.cnf")});
}

}  // namespace ulvano::test
