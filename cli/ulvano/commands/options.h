// A command's options as a struct of its own: each option in a row names the type of its value and
// the field of the command's options struct that the value goes to, so that reading a command
// line fills the struct and gives the usage failures, and a handler reads fields, not names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ulvano/base/failures.h"
#include "ulvano/commands/arguments.h"
#include "ulvano/service/credits.h"

namespace ulvano::commands {

// What an option's value is: how it is read, and what completion offers for it.
enum class valueType {
  flag,        // no value: a bool, true when given
  text,        // anything, passed on as typed
  count,       // a whole number from low to high
  credits,     // a number of Credits, such as 12.5
  file,        // a file's name
  folder,      // a folder's name
  jsonOrFile,  // JSON, or @ and a file's name
  kOfN,        // K/N: part K of N parts
  pages,       // a number of pages from 1 up, or all
};

// Part K of N, from 1/1 to N/N; or auto, when the scheduler that starts the run says which.
struct kOfN {
  std::uint32_t k = 1;
  std::uint32_t n = 1;
  bool automatic = false;
};

// How many pages of a list: n from 1, or every page to the list's end.
struct pageCount {
  std::uint32_t n = 1;
  bool all = false;
};

// The counts an option takes, from low to high.
struct countRange {
  long low = 0;
  long high = 0;
};

struct option {
  std::string_view name;  // without the dashes
  valueType type = valueType::text;
  std::string_view summary;  // shown beside it by completion
  // What a value that is not of the type is told (a count's, Credits', K/N's), and a count's range.
  std::string_view wrong{};
  countRange range{};
  // Puts the option's value, when it stands on the line, into the field of the options struct at
  // `options`, then makes the check that comes with it; set by into.
  std::function<void(void* options, const optionValue& value)> put{};
  const void* owner = nullptr;  // the type of the options struct that put fills

  bool takesValue() const { return type != valueType::flag; }

  // This option, its value going to field; check, when given, runs once it has been read (given or
  // not), for a rule that joins it to the options read before it.
  template <class Options, class Field>
  option into(Field Options::*field, void (*check)(const Options&) = nullptr) const;
};

// The one identity of an options struct type, to keep a row's options and its handler together.
template <class Options>
const void* ownerOf() {
  static const char tag = 0;
  return &tag;
}

namespace detail {

[[noreturn]] void wrongValue(const option& o);
void readInto(const option& o, const std::string& value, bool& field);
void readInto(const option& o, const std::string& value, std::optional<std::string>& field);
void readInto(const option& o, const std::string& value, std::optional<long>& field);
void readInto(const option& o, const std::string& value, std::optional<service::credits>& field);
void readInto(const option& o, const std::string& value, std::optional<kOfN>& field);
void readInto(const option& o, const std::string& value, std::optional<pageCount>& field);
// Whether a field of that kind can hold a value of the type; a row that binds one to the other is
// a mistake of the table, found when the table is built.
bool holds(valueType type, const bool*);
bool holds(valueType type, const std::optional<std::string>*);
bool holds(valueType type, const std::optional<long>*);
bool holds(valueType type, const std::optional<service::credits>*);
bool holds(valueType type, const std::optional<kOfN>*);
bool holds(valueType type, const std::optional<pageCount>*);

}  // namespace detail

template <class Options, class Field>
option option::into(Field Options::*field, void (*check)(const Options&)) const {
  if (!detail::holds(type, static_cast<const Field*>(nullptr)))
    throw std::logic_error("--" + std::string(name) + " is bound to a field of another type");
  option bound = *this;
  bound.owner = ownerOf<Options>();
  bound.put = [self = *this, field, check](void* to, const optionValue& value) {
    Options& options = *static_cast<Options*>(to);
    if (value.present) detail::readInto(self, value.value, options.*field);
    if (check != nullptr) check(options);
  };
  return bound;
}

// Fills into from the options on the line, in the order of row, each checked as it is read, so the
// first failure in that order is the one reported: "duplicate flag --NAME" for one given twice, or
// what a wrong value is told.
template <class Options>
void readOptions(const std::vector<option>& row, const arguments& args, Options& into) {
  for (const option& o : row) {
    if (o.owner != ownerOf<Options>()) throw std::logic_error("--" + std::string(o.name) + " fills another struct");
    o.put(&into, args.option(o.name));
  }
}

}  // namespace ulvano::commands
