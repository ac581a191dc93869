// The depth guard shared by the interpreter and the parsers generated from a grammar.
#pragma once

#include <cstddef>

namespace peg {

// Rule calls allowed on the stack at once. Measured per rule call: about 270-300 bytes of
// stack in an optimised build, two to three times that with AddressSanitizer; 600 calls stay
// inside a 256 KiB thread stack (1 MiB under the sanitizer), while allowing about 300 levels
// of nested lists, 200 of parentheses or dictionaries and 80 of objects inside lists, far
// beyond real documents. Trees are then at most a few hundred levels deep, which keeps later
// recursive walks over them safe too.
inline constexpr size_t kDepthLimit = 600;

// The lowest stack address a parse running on this thread may reach before it must fail as
// nested too deep; taken once when a parse starts. Null: no limit known.
const char* stack_floor();

// True when the calling frame lies below `floor`.
inline bool stack_exhausted(const char* floor) {
  return reinterpret_cast<const char*>(__builtin_frame_address(0)) < floor;
}

}  // namespace peg
