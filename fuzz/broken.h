// How a harness reports a broken invariant: the invariant, what shows it, then abort, which
// libFuzzer takes for a crash and keeps the input of.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

[[noreturn]] inline void broken(const char* invariant, std::string_view detail = {}) {
  std::fprintf(stderr, "\nbroken invariant: %s\n%.*s\n", invariant, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}
