#include "depth.h"

namespace peg {

const char* stack_floor() {
  return nullptr;
}

}  // namespace peg
