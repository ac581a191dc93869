// A runtime PEG engine: compiles a grammar text into a parser, runs it over byte ranges, calls
// user actions bottom-up and reports syntax errors through a logger. Knows nothing of profiles.
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace peg {

// What an action sees of one rule match.
struct SemanticValues {
  // One value per successful, non-ignored rule match made directly inside the rule's
  // expression, in match order. Actions may move values out. A view into the engine's value
  // stack, valid during the action call only.
  std::span<std::any> values;
  // Start of the whole input the parse runs over: sv().data() - ss is the match offset.
  const char* ss = nullptr;
  // The matched text.
  std::string_view matched;
  // The first `< >` capture of the rule's own expression; the matched text without one.
  std::string_view captured;
  // Zero-based index of the alternative that matched when the rule's expression is an
  // ordered choice; 0 otherwise.
  size_t alternative = 0;

  std::string_view sv() const { return matched; }
  std::string_view token() const { return captured; }
  size_t choice() const { return alternative; }

  size_t size() const { return values.size(); }
  bool empty() const { return values.empty(); }
  std::any& operator[](size_t i) { return values[i]; }
  const std::any& operator[](size_t i) const { return values[i]; }
  auto begin() { return values.begin(); }
  auto end() { return values.end(); }
  auto begin() const { return values.begin(); }
  auto end() const { return values.end(); }
};

// A rule's semantic action: the match's values and the parse's user data in, the rule's
// value out. An exception thrown here ends the parse and leaves `parse` unchanged.
using Action = std::function<std::any(SemanticValues& vs, std::any& user_data)>;

// Receives each reported problem: 1-based line, 1-based column (UTF-8 code points), message
// and the name of the rule the message belongs to.
using Log = std::function<void(size_t line, size_t column, const std::string& message,
                               const std::string& rule)>;

struct Grammar;

// One rule of a compiled grammar.
struct Definition {
  std::string name;
  // Set by the user after compiling; shared by every copy of the parser.
  Action action;
  // Set by the user next to `action`: the action's result depends only on what it is given
  // (values, texts, choice, user data), it changes nothing else, and its value may be copied
  // (std::any copy; a shared handle in it is then shared). A rule whose whole subtree has
  // only such actions, or none, may have a match reused at the same position: the engine
  // then hands on a copy of the earlier value instead of matching and acting again.
  bool pure = false;
  // Set by the user next to `action`: the action changes nothing but its result (it may
  // throw). Pure actions are effect-free too. A recursive rule whose whole subtree has only
  // effect-free actions, or none, may have a costly failed attempt remembered, so trying it
  // again at the same position fails at once instead of repeating the same work (without it,
  // nested attempts that fail deep inside are retried twice per level: exponential time).
  bool effect_free = false;
  // Marked with a leading `~`: its matches give no value to the rule that uses it.
  bool ignored = false;
  // The grammar this rule belongs to and its index there (engine-owned).
  const Grammar* grammar = nullptr;
  size_t index = 0;

  // Runs this rule alone over the whole of `text` (end-of-input check in force), with
  // `user_data` handed to every action and no logger. True when the whole text matched
  // without recovery; `value` then holds the rule's value.
  bool parse(std::string_view text, std::any& user_data, std::any& value) const;
};

class parser {
 public:
  parser() = default;
  // Compiles `grammar`; on failure the parser tests false. Problems go to `log` if given.
  explicit parser(std::string_view grammar, Log log = nullptr);

  // Replaces this parser's grammar. Returns whether it compiled.
  bool load_grammar(std::string_view grammar, Log log = nullptr);

  explicit operator bool() const { return grammar_ != nullptr; }

  // The rule named `name`; throws std::out_of_range when there is none.
  Definition& operator[](std::string_view name);
  const Definition& operator[](std::string_view name) const;

  // Installs the logger of this parser object only (copies have their own).
  void set_logger(Log log) { log_ = std::move(log); }

  // Runs the start rule over the whole text. True when it all matched with no recovery.
  bool parse(std::string_view text, std::any& value) const;
  bool parse(std::string_view text, std::any& user_data, std::any& value) const;

 private:
  std::shared_ptr<Grammar> grammar_;
  Log log_;
};

}  // namespace peg
