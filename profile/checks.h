// Warnings about profiles that parse and may validate, yet hold something that is almost
// certainly a mistake: what the JSON output would garble, what arithmetic cannot use, values
// defined by themselves, arithmetic evaluation refuses, float literals no double can hold or
// whose exponent has a fraction, ids no bare reference can name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parsed_profile.h"
#include "tree.h"

namespace Profile {

// Another place a warning concerns (where a key was first given, where a value is declared)
// and what is there.
struct RelatedPlace {
  SourceInfo span;
  std::string message;
};

// One warning: where, a stable code, the problem, help on it (empty when there is none), and
// the other place it concerns, if any.
struct CheckFinding {
  SourceInfo span;
  std::string code;
  std::string message;
  std::string hint;
  std::optional<RelatedPlace> related = {};
};

// A warning code and a line saying what it reports.
struct WarningCode {
  std::string_view code;
  std::string_view summary;
};

// Every warning code, those of the Python tools (the Include checks) among them: the one list
// the tools take their codes from.
std::span<const WarningCode> warning_codes();

// Every warning of the profile, in source order.
std::vector<CheckFinding> check_profile(const ParsedProfile& profile);

// The path of an Include object, when it is a plain string, with the span of that string.
struct IncludePath {
  SourceInfo span;
  std::string path;
};

// The plain-string paths of every Include object, in source order.
std::vector<IncludePath> include_paths(const ParsedProfile& profile);

// An id declared in the profile: what it names and where, for help on misspelt names. The
// texts are views into the profile.
struct DeclaredId {
  std::string_view id;
  std::string_view classname;
  bool is_value = false;  // the id of a declared value, usable in arithmetic
  SourceInfo span;        // of the object
};

// Every id of the profile's tables, in source order.
std::vector<DeclaredId> declared_ids(const ParsedProfile& profile);

// A name in single quotes, as the warnings and the help on problems quote it.
std::string quoted(std::string_view name);

// "line:column" of an offset of the profile, as the warnings and the help on problems name a
// place.
std::string position_text(const ParsedProfile& profile, uint64_t offset);

}  // namespace Profile
