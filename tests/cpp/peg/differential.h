// Runs a generated parser and the interpreter on the same text with the same actions and
// gives what each did, for comparison.
#pragma once

#include <any>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "peg/peg.h"
#include "recording_actions.h"
#include "test_support.h"

namespace peg_test {

struct Outcome {
  bool parsed = false;
  std::string value;
  std::vector<Report> reports;
  std::string error;  // what an action threw
  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << (o.parsed ? "parsed " : "failed ") << o.value;
  for (const Report& r : o.reports) os << "\n  " << r;
  if (!o.error.empty()) os << "\n  threw: " << o.error;
  return os;
}

// The interpreter: the parser's start rule with its logger when `start` is empty or names
// the start rule and `logged`; otherwise the rule alone, without a logger.
inline Outcome interpreted(const peg::parser& p, std::string_view start, bool logged,
                           std::string_view text, const std::string& refuse = "") {
  Outcome out;
  RecordingContext context{refuse};
  std::any user = &context;
  std::any value;
  Recorder rec;
  peg::parser copy = p;
  try {
    if (logged) {
      copy.set_logger(rec.log());
      out.parsed = copy.parse(text, user, value);
    } else {
      out.parsed = copy[start].parse(text, user, value);
    }
  } catch (const Refused& e) {
    out.error = e.what();
  }
  if (out.parsed) out.value = value.has_value() ? std::any_cast<std::string>(value) : "";
  out.reports = rec.reports;
  return out;
}

// The generated parser: `run(text, context, value, log)` calls its parse for one rule.
template <class Run>
Outcome generated(Run run, bool logged, std::string_view text, const std::string& refuse = "") {
  Outcome out;
  RecordingContext context{refuse};
  std::string value;
  Recorder rec;
  peg::Log log = rec.log();
  try {
    out.parsed = run(text, context, value, logged ? &log : nullptr);
  } catch (const Refused& e) {
    out.error = e.what();
  }
  if (out.parsed) out.value = value;
  out.reports = rec.reports;
  return out;
}

}  // namespace peg_test
