// The one table of commands: each row is a command's name, usage lines, options, summary and
// handler. Dispatch, the option check, how a command's line is read, the help text, completion
// and the manual's test all read it, so adding an option is one edit here, a field of the command's
// options struct, and its use in the handler.
#pragma once

#include <ostream>
#include <string_view>
#include <vector>

#include "ulvano/base/text/status_line.h"
#include "ulvano/commands/arguments.h"
#include "ulvano/commands/options.h"
#include "ulvano/http/cancellation.h"
#include "ulvano/service/client.h"

namespace ulvano::commands {

// What a command's positional words are, for its checks and for completion.
enum class operands {
  none,      // nothing
  words,     // free words
  endpoint,  // one endpoint name
  call,      // an endpoint name, then --NAME VALUE parameters of the endpoint besides its options
  task,      // result ID
  file,      // one file's name
};

struct command;

// What runs a command once the line is read and every option on it applies to the command; progress
// is the line that standard error can show in place, when it can show one.
using runner = void (*)(const command& row, const http::cancellation& cancel, const service::client& c,
                        const arguments& args, std::ostream& out, std::ostream& err, text::statusLine* progress);

struct command {
  std::string_view name;
  std::vector<std::string_view> usage;  // the help text's lines, without their indent
  // In the order they are read and checked, which is not always the order help shows them in.
  std::vector<option> options;
  std::string_view summary;  // shown beside the name by completion
  operands takes = operands::none;
  runner run = nullptr;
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

// The runner of a command with options of its own: its options struct made from the words
// (Options::of, which checks them first), then filled from the row's options, then the handler.
// The handler is the seam a test can run with a struct of its own making.
template <class Options>
Options optionsOf(const command& row, const arguments& args) {
  Options options = Options::of(args);
  readOptions(row.options, args, options);
  return options;
}

template <class Options, void (*handler)(const http::cancellation&, const service::client&, const Options&,
                                         std::ostream&, std::ostream&)>
void runs(const command& row, const http::cancellation& cancel, const service::client& c, const arguments& args,
          std::ostream& out, std::ostream& err, text::statusLine*) {
  handler(cancel, c, optionsOf<Options>(row, args), out, err);
}

// The same for a command that shows its progress.
template <class Options, void (*handler)(const http::cancellation&, const service::client&, const Options&,
                                         std::ostream&, std::ostream&, text::statusLine*)>
void runsShowing(const command& row, const http::cancellation& cancel, const service::client& c, const arguments& args,
                 std::ostream& out, std::ostream& err, text::statusLine* progress) {
  handler(cancel, c, optionsOf<Options>(row, args), out, err, progress);
}

// The runner of a command without options, whose handler reads only its words.
template <void (*handler)(const http::cancellation&, const service::client&, const arguments&, std::ostream&,
                          std::ostream&)>
void runsWords(const command&, const http::cancellation& cancel, const service::client& c, const arguments& args,
               std::ostream& out, std::ostream& err, text::statusLine*) {
  handler(cancel, c, args, out, err);
}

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

// The option check, then the command's handler. progress is standard error's line of progress,
// where it can show one.
void execute(const http::cancellation& cancel, const service::client& c, const arguments& args, std::ostream& out,
             std::ostream& err, text::statusLine* progress = nullptr);

}  // namespace ulvano::commands
