// Completion of a command line typed so far, for the shell scripts: command words, each
// command's options from the command table, endpoint names from the free catalog, and an
// endpoint's own parameters from its schema. Hidden from the help text.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "ulvano/http/cancellation.h"
#include "ulvano/service/client.h"

namespace ulvano::cli {

// The command word the scripts call: ulvano __complete WORD...
extern const char* const completeWord;

// How long the catalog may take before completion goes on without it.
inline constexpr std::chrono::milliseconds catalogTimeLimit{2000};

// words are the words typed after the program name; the last is the word under completion
// (possibly empty; no words stand for one empty word). Writes one candidate a line, optionally
// followed by a tab and a short description; or, where the word is a file's or a folder's name,
// the one line ":files" or ":folders", a tab and what the word holds before the name (such as
// "@"), which no candidate can be mistaken for. c may be null, for a client that could not be
// made: then only what needs no catalog is offered. Never throws and never writes elsewhere:
// a failure of the catalog or of the write leaves out what it would have given.
void complete(const http::cancellation& cancel, const service::client* c, const std::vector<std::string>& words,
              std::ostream& out, std::chrono::milliseconds limit = catalogTimeLimit);

}  // namespace ulvano::cli
