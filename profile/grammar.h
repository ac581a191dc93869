// The profile grammar and the one parser the process shares.
#pragma once

#include "../peg/peg.h"

namespace Profile {

// The grammar as one text constant.
extern const char* const profile_grammar;

// Compiles the grammar and attaches the actions. Throws std::runtime_error "Failed to load
// profile grammar" when it does not compile.
peg::parser create_parser();

// Built on first use (safe against concurrent first calls), read-only afterwards.
const peg::parser& default_parser_instance();

}  // namespace Profile
