#include "actions.h"

namespace Profile {

// Placeholder until the tree-building actions land; the grammar compiles without them.
void attach_actions(peg::parser&) {}

}  // namespace Profile
