// Help beside the problems of the id tables and of validation, for diagnostics: a plain
// sentence saying what is wrong, a hint (what was meant, where the name was first given) and
// the other place the problem concerns with what is there. The library's own message stays
// the message.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "checks.h"
#include "diagnostics.h"
#include "parsed_profile.h"

namespace Profile {

// The help on a problem: the plain sentence, the hint (empty when there is none) and the
// related place (its position only counts).
struct ProblemHelp {
  std::string summary;
  std::string hint;
  std::optional<RelatedPlace> related;
};

// A problem with its message (two lines when a name unresolved in arithmetic was reported
// twice and is given once) and the help on it, an index into the helps, one shared by the
// problems it is the same for (a name misspelt again and again, an id declared again and
// again).
struct ExplainedProblem {
  SourceInfo at;
  std::string message;
  uint32_t help = 0;
};

struct ExplainedProblems {
  std::vector<ExplainedProblem> problems;
  std::vector<ProblemHelp> helps;
};

// A name supplied from outside the profile that may be suggested, as given and lowered.
struct AllowedName {
  std::string name;
  std::string lowered;
};

// The problems `validation_problems` found in `profile`, explained, in their order; an
// unresolved name used in arithmetic, reported as unresolved and as not allowed there for the
// same reference, is one problem. `allowed` are the names given from outside the profile,
// suggested when no id is close (in the order to prefer among equally close ones).
ExplainedProblems explain_validation_problems(const ParsedProfile& profile,
                                              std::vector<Problem> problems,
                                              const std::vector<AllowedName>& allowed);

// The problems of the id tables of `profile`, explained, in their order.
ExplainedProblems explain_id_problems(const ParsedProfile& profile, std::vector<Problem> problems);

}  // namespace Profile
