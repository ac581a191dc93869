// The parse entry: profile text in, a complete ParsedProfile out, or one ProfileError.
#pragma once

#include <string>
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

// The same through the interpreted grammar with the same actions: slower, kept as the oracle
// the compiled parser is tested against. Same result, same ProfileError text.
ParsedProfile parse_interpreted(std::string source);

}  // namespace Profile
