// The walk after parsing that fills the id tables and checks ids and Value objects.
#pragma once

#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "parsed_profile.h"
#include "positions.h"

namespace Profile {

// Fills the tables; each problem of an id or a Value object goes to `problems` as a record.
// Codes: repeated-id (related: the first object with the id), value-missing-id, missing-value.
void assemble_id_info(const ObjectNode& root, ObjectIdInfo& id_info,
                      std::vector<Problem>& problems);

// The same, the problems as the lines of a ProfileError. `lines` indexes `source`, the text
// the tree was parsed from, when an error needs a position.
void assemble_id_info(const ObjectNode& root, std::string_view source, const LazyLineIndex& lines,
                      ObjectIdInfo& id_info, std::vector<ErrorLine>& errors);

}  // namespace Profile
