// For every input, the syntax tree must agree with the text and with the parse (see
// tests/cpp/profile/syntax_agreement.h): its leaves are the text, its spans are the parse's
// records when the text parses, its first error is the parse's first error line when it does
// not. Any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "syntax_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string disagreement = profile_test::syntax_disagreement(text);
  if (disagreement.empty()) return 0;
  std::fprintf(stderr, "the syntax tree disagrees: %s\n", disagreement.c_str());
  std::abort();
}
