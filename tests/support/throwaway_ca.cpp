// openssl commands: the CA, then for each certificate its request and the certificate signed.
#include "support/throwaway_ca.h"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace ulvano::test {

namespace {

const std::string openssl = "/usr/bin/openssl";
const std::string curve = "ec_paramgen_curve:prime256v1";

void run(const std::vector<std::string>& argv) {
  const processResult r = runProcess(argv, {"PATH=/usr/bin:/bin"});
  if (r.exitStatus != 0) throw std::runtime_error(argv[1] + " failed: " + r.err);
}

// "localhost" of "DNS:localhost,IP:127.0.0.1", for the subject.
std::string firstName(const std::string& altNames) {
  const std::size_t from = altNames.find(':') + 1;
  return altNames.substr(from, altNames.find(',') - from);
}

}  // namespace

throwawayCA::throwawayCA() {
  run({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", file("ca.key"), "-out",
       file("ca.pem"), "-days", "1", "-subj", "/CN=ulvano test CA"});
  issue("server", "DNS:localhost,IP:127.0.0.1", 1);
}

void throwawayCA::issue(const std::string& name, const std::string& altNames, int days) const {
  run({openssl, "req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", file(name + ".key"), "-out",
       file(name + ".csr"), "-subj", "/CN=" + firstName(altNames)});
  std::ofstream(file(name + ".cnf")) << "subjectAltName=" << altNames << "\n";
  run({openssl, "x509", "-req", "-in", file(name + ".csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
       "-CAcreateserial", "-out", file(name + ".pem"), "-days", std::to_string(days), "-extfile", file(name + ".cnf")});
}

}  // namespace ulvano::test
