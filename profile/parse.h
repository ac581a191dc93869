// The parse entry: profile text in, a complete ParsedProfile out, or one ProfileError.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "parsed_profile.h"

namespace Profile {

// Throws ProfileError "Failed parsing profile" (syntax errors) or "Error assembling object ID
// information" (id table problems).
ParsedProfile parse(std::string source);

// The same, except that problems of the id tables do not fail it: they go to `id_problems`
// as records (see assemble_id_info), the tables holding the first object of each id.
ParsedProfile parse(std::string source, std::vector<Problem>& id_problems);

// A text whose byte after the last can be read and is 0, as a std::string's or a Python str's
// UTF-8 is: the parser reads that byte as the end of the text.
struct TerminatedText {
  std::string_view text;
};

// The same on a text the caller keeps: `text` stays valid and unchanged as long as `owner`
// lives, and the profile shares `owner` instead of copying the text.
ParsedProfile parse(TerminatedText text, std::shared_ptr<const void> owner);

// The same through the interpreted grammar with the same actions: slower, kept as the oracle
// the compiled parser is tested against. Same result, same ProfileError text.
ParsedProfile parse_interpreted(std::string source);

}  // namespace Profile
