// Reading the sandbox's command line.
#include "sandbox/lib/options.h"

namespace ulvano::sandbox {

const char* const sandboxUsage =
    "usage: ulvano-sandbox [--host 127.0.0.1] [--port N] [--key K] [--balance CREDITS]\n"
    "                      [--spend-limit CREDITS] [--rate-limit CALLS] [--tls-cert FILE --tls-key FILE]\n"
    "       ulvano-sandbox --version\n"
    "A local stand-in for the Ulvano Data service. Prints ULVANO_URL=... and ULVANO_API_KEY=...\n"
    "on its first two lines, then serves until interrupted. --port 0 (the default) picks a free\n"
    "port; 1,000 Credits make one dollar, and the account starts with 5000. --rate-limit answers\n"
    "429 with Retry-After to data calls beyond that many in one second.\n";

namespace {

credits creditsOption(const std::string& name, const std::string& value) {
  const auto n = parseCredits(value);
  if (!n) throw optionsError("--" + name + " takes a whole number of Credits, such as 5000");
  return *n;
}

bool validKey(const std::string& key) {
  if (key.empty()) return false;
  for (const char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

sandboxOptions parseOptions(const std::vector<std::string>& args) {
  sandboxOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--help" || word == "-h") {
      o.help = true;
      continue;
    }
    if (word == "--version") {
      o.version = true;
      continue;
    }
    if (word.rfind("--", 0) != 0) throw optionsError("unexpected argument " + word);
    std::string name = word.substr(2);
    std::optional<std::string> inWord;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      inWord = name.substr(eq + 1);
      name.resize(eq);
    }
    // Each option takes its value only once its name is known, so that an unknown option is
    // told as such whether or not a word follows it.
    const auto valueOf = [&] {
      if (inWord) return *inWord;
      if (i + 1 >= args.size()) throw optionsError("--" + name + " needs a value");
      return args[++i];
    };
    if (name == "host") {
      std::string value = valueOf();
      if (value.empty()) throw optionsError("--host needs a host name or address");
      o.host = std::move(value);
    } else if (name == "port") {
      const auto n = parseCredits(valueOf());
      if (!n || *n > 65535) throw optionsError("--port takes a port number from 0 to 65535");
      o.port = static_cast<int>(*n);
    } else if (name == "key") {
      std::string value = valueOf();
      // The key travels in a header: keep it to characters that need no quoting anywhere.
      if (!validKey(value)) throw optionsError("--key takes letters, digits, '_' and '-'");
      o.key = std::move(value);
    } else if (name == "balance") {
      o.balance = creditsOption(name, valueOf());
    } else if (name == "spend-limit") {
      o.spendLimit = creditsOption(name, valueOf());
    } else if (name == "rate-limit") {
      const auto n = parseCredits(valueOf());
      if (!n || *n < 1 || *n > 1000000) throw optionsError("--rate-limit takes a number of calls a second, such as 20");
      o.rateLimit = static_cast<int>(*n);
    } else if (name == "tls-cert") {
      o.tlsCert = valueOf();
    } else if (name == "tls-key") {
      o.tlsKey = valueOf();
    } else {
      throw optionsError("unknown option --" + name);
    }
  }
  if (o.tlsCert.empty() != o.tlsKey.empty()) throw optionsError("--tls-cert and --tls-key go together");
  return o;
}

}  // namespace ulvano::sandbox
