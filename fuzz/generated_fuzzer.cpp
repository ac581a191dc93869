// For every input, the parser generated from profile.peg and the interpreted profile grammar,
// both with recording actions on every rule, must give the same answer, value and reports
// (the whole document with a logger, and an expression alone without one). The records are
// compared as hashes (see RecordingContext::hashed). Any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "peg/peg.h"
#include "profile/grammar.h"
#include "profile/profile_parser.h"
#include "recording_actions.h"

namespace {

namespace gen = Profile::generated;
using peg_test::ProfileRecording;

struct Outcome {
  bool parsed = false;
  std::string value;
  std::vector<std::string> reports;
  bool operator==(const Outcome&) const = default;
};

peg::Log recorder(std::vector<std::string>& reports) {
  return
      [&reports](size_t line, size_t column, const std::string& message, const std::string& rule) {
        reports.push_back(std::to_string(line) + ":" + std::to_string(column) + " " + message +
                          " (" + rule + ")");
      };
}

Outcome generated(gen::Rule rule, std::string_view text, bool logged, bool hashed) {
  Outcome out;
  peg_test::RecordingContext context{.hashed = hashed};
  peg::Log log = recorder(out.reports);
  out.parsed =
      gen::parse<ProfileRecording>(rule, text, context, out.value, logged ? &log : nullptr);
  if (!out.parsed) out.value.clear();
  return out;
}

Outcome interpreted(std::string_view rule, std::string_view text, bool logged, bool hashed) {
  static const peg::parser shared = [] {
    peg::parser p(Profile::profile_grammar);
    gen::attach_actions<ProfileRecording>(p);
    return p;
  }();
  Outcome out;
  peg_test::RecordingContext context{.hashed = hashed};
  std::any user = &context;
  std::any value;
  if (logged) {
    peg::parser p = shared;
    p.set_logger(recorder(out.reports));
    out.parsed = p.parse(text, user, value);
  } else {
    out.parsed = shared[rule].parse(text, user, value);
  }
  if (out.parsed && value.has_value()) out.value = std::any_cast<std::string>(value);
  return out;
}

void print(const char* what, const Outcome& o) {
  std::fprintf(stderr, "%s: %s %s\n", what, o.parsed ? "parsed" : "failed", o.value.c_str());
  for (const std::string& r : o.reports) std::fprintf(stderr, "  %s\n", r.c_str());
}

// Compared by the hashes of their records; a difference is shown in full.
void expect_same(gen::Rule rule, std::string_view name, std::string_view text, bool logged) {
  if (generated(rule, text, logged, true) == interpreted(name, text, logged, true)) return;
  std::fprintf(stderr, "the generated parser and the interpreter differ on rule %s\n",
               std::string(name).c_str());
  print("generated", generated(rule, text, logged, false));
  print("interpreted", interpreted(name, text, logged, false));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  expect_same(gen::Rule::Document, "Document", text, true);
  expect_same(gen::Rule::Expr, "Expr", text, false);
  return 0;
}
