// The one table of commands: each row is a command's name, usage lines, options, summary and
// handler. Dispatch, the option check, how a command's line is read, the help text, completion
// and the manual's test all read it, so adding an option is one edit here plus its handler.
#pragma once

#include <ostream>
#include <string_view>
#include <vector>

#include "ulvano/commands/arguments.h"
#include "ulvano/http/cancellation.h"
#include "ulvano/service/client.h"

namespace ulvano::commands {

// What an option's value is, for completion: only a file or a folder is a name on the disk.
enum class valueKind {
  text,        // anything, nothing to offer
  file,        // a file's name
  folder,      // a folder's name
  jsonOrFile,  // JSON, or @ and a file's name
};

struct option {
  std::string_view name;  // without the dashes
  bool takesValue = true;
  std::string_view summary;  // shown beside it by completion
  valueKind value = valueKind::text;
};

// What a command's positional words are, for its checks and for completion.
enum class operands {
  none,      // nothing
  words,     // free words
  endpoint,  // one endpoint name
  call,      // an endpoint name, then --NAME VALUE parameters of the endpoint besides its options
  task,      // result ID
  file,      // one file's name
};

using handler = void (*)(const http::cancellation& cancel, const service::client& c, const arguments& args,
                         std::ostream& out, std::ostream& err);

struct command {
  std::string_view name;
  std::vector<std::string_view> usage;  // the help text's lines, without their indent
  std::vector<option> options;
  std::string_view summary;  // shown beside the name by completion
  operands takes = operands::none;
  handler run = nullptr;
  // Names that are neither options of this command nor parameters of its endpoint: quote refuses
  // the options that only data takes.
  std::vector<std::string_view> refuses{};

  const option* optionNamed(std::string_view name) const;
  // Whether --NAME VALUE on its command line is a parameter of the endpoint: only a command that
  // takes a call has them, and they are the names it neither takes itself nor refuses.
  bool takesParameter(std::string_view name) const;
  // Whether the option may stand on its command line: an option of its own, or an endpoint parameter.
  bool accepts(const flag& f) const;
};

// In the order the help text lists them.
const std::vector<command>& commandTable();

// The row of a command word; none for a word that names no command.
const command* findCommand(std::string_view name);

// The row of a command word; throws usageError for a word that names none.
const command& commandNamed(std::string_view name);

// How --NAME is read on the command line of row, or before the command word (null). The row alone
// decides for its own options and its endpoint's parameters.
readAs readingOf(const command* row, std::string_view name, const std::vector<command>& table = commandTable());

// The command line, each option read as the command's row reads it. Throws usageError.
arguments parse(const std::vector<std::string>& words, const std::vector<command>& table = commandTable());

// The words typed so far, read as parse reads them, for completion: a last option that needs a
// value is no failure but sets valueWanted. Throws usageError for what parse refuses otherwise.
arguments parseTyped(const std::vector<std::string>& words);

// The option check, then the command's handler.
void execute(const http::cancellation& cancel, const service::client& c, const arguments& args, std::ostream& out,
             std::ostream& err);

}  // namespace ulvano::commands
