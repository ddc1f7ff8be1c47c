// ulvano-sandbox: a local stand-in for the Ulvano Data service, for trying ulvano and testing
// scripts without spending Credits. Its first two lines on stdout tell a client where it is.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "sandbox/lib/options.h"
#include "sandbox/lib/server.h"

using namespace ulvano::sandbox;

int main(int argc, char** argv) {
  sandboxOptions options;
  try {
    options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const optionsError& e) {
    std::cerr << "ulvano-sandbox: " << e.what() << "\n" << sandboxUsage;
    return 2;
  }
  if (options.help) {
    std::cout << sandboxUsage;
    return 0;
  }
  if (options.version) {
    std::cout << ULVANO_VERSION << "\n";
    return 0;
  }

  // The two signals are taken by one watcher thread, so no handler runs inside the server's
  // threads; every thread made from here on inherits the blocked mask.
  // A shell starts a background job with SIGINT ignored, which would hide it from sigwait;
  // the sandbox is to stop on either signal however it was started.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A reader of the start lines that goes away must not end the sandbox.
  signal(SIGPIPE, SIG_IGN);

  try {
    sandboxServer server(options, std::cerr);
    std::cout << "ULVANO_URL=" << server.baseURL() << "\n"
              << "ULVANO_API_KEY=" << server.key() << std::endl;
    const std::string& host = options.host;
    if (host != "127.0.0.1" && host != "localhost" && host != "::1") {
      std::cerr << "ulvano-sandbox: listening beyond loopback: whoever reaches " << host
                << " can use the test key, and ulvano speaks plain HTTP only to loopback\n";
    }
    std::cerr << "ulvano-sandbox: serving " << server.baseURL() << " with a balance of " << options.balance
              << " Credits; stop with Ctrl-C\n";

    std::thread watcher([&server, stopSignals] {
      int received = 0;
      sigwait(&stopSignals, &received);
      server.stop();
    });
    server.run();
    // When serving ended on its own, wake the watcher with a signal it is waiting for.
    kill(getpid(), SIGTERM);
    watcher.join();
    std::cerr << "ulvano-sandbox: stopped\n";
  } catch (const std::exception& e) {
    std::cerr << "ulvano-sandbox: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
