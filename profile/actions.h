// The rule actions that build the syntax tree.
#pragma once

#include "../peg/peg.h"

namespace Profile {

// Attaches every tree-building and arithmetic action to its rule of `parser`.
void attach_actions(peg::parser& parser);

}  // namespace Profile
