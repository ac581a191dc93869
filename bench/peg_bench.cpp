// Engine speed on the profile grammar with no actions attached, and the cost of pathological
// inputs at growing sizes (each row should grow linearly with the size).
//
// Usage: peg_bench [PROFILE_FILE]   (without a file, a generated profile of about 1 MB)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/read_file.h"
#include "bench/timing.h"
#include "peg/peg.h"
#include "profile/grammar.h"

namespace {

// Best time of one parse, over repeats that last at least `budget` seconds (3 at least).
double best_seconds(const peg::parser& p, const std::string& text, double budget, bool* ok) {
  // Each run makes its own value and writes *ok, so *ok reflects the last parse timed.
  const auto parse = [&] {
    std::any v;
    *ok = p.parse(text, v);
  };
  // Only the fastest run is kept; with the 3 given here, even a long parse is timed at least three
  // times.
  return time_runs(parse, budget, 3, SIZE_MAX).best;
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  // Reserving once keeps the n appends from reallocating; n = 0 gives an empty string.
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct Shape {
  const char* name;
  std::function<std::string(size_t)> make;  // a text of about n bytes
};

}  // namespace

int main(int argc, char** argv) {
  const Input input = profile_input(argc, argv);
  const std::string& text = input.text;
  const std::string& source = input.name;

  peg::parser p(Profile::profile_grammar);
  if (!p) {
    std::fprintf(stderr, "profile grammar does not compile\n");
    return 2;
  }

  bool ok = false;
  double s = best_seconds(p, text, 2.0, &ok);
  std::printf("profile (%s, %zu bytes): %s, best %.2f ms, %.1f MB/s\n", source.c_str(), text.size(),
              ok ? "parsed" : "FAILED", s * 1e3, text.size() / s / 1e6);

  // Each maker scales its repeat count by the piece's length to stay near n bytes: "many unclosed
  // strings" repeats an 11-byte line n / 11 times, so n = 1,000,000 gives 90,909 lines.
  std::vector<Shape> shapes = {
      {"nested lists, closed",
       [](size_t n) {
         // The depth is capped at 490, so from n = 1,000 on every row parses the same 989 bytes (7
         // + 490 + 490 + 2).
         size_t d = std::min<size_t>(n / 2, 490);
         return "A { x: " + repeat("[", d) + repeat("]", d) + " }";
       }},
      {"run of '['", [](size_t n) { return "A { x: " + repeat("[", n); }},
      {"run of '('", [](size_t n) { return "A { x: " + repeat("(", n); }},
      {"run of '{'", [](size_t n) { return "A { x: " + repeat("{", n); }},
      {"run of '[1,'", [](size_t n) { return "A { x: " + repeat("[1,", n / 3); }},
      {"run of '{a:'", [](size_t n) { return "A { x: " + repeat("{a:", n / 3); }},
      {"run of 'B {'", [](size_t n) { return "A { " + repeat("B {", n / 3); }},
      {"long string", [](size_t n) { return "A { s: \"" + std::string(n, 'x') + "\" }"; }},
      {"long unclosed string", [](size_t n) { return "A { s: \"" + std::string(n, 'x'); }},
      {"long comment", [](size_t n) { return "A { # " + std::string(n, 'x') + "\n}"; }},
      {"long list", [](size_t n) { return "A { l: [" + repeat("1, ", n / 3) + "] }"; }},
      {"long sum", [](size_t n) { return "A { x: " + repeat("a + ", n / 4) + "1 }"; }},
      {"long number", [](size_t n) { return "A { x: " + std::string(n, '7') + " }"; }},
      {"many unclosed strings",
       [](size_t n) { return "A {\n" + repeat("  a: \"text\n", n / 11) + "}"; }},
  };
  std::printf("\npathological inputs: best time per parse (ns per byte should stay flat)\n");
  std::printf("%-24s %12s %12s %12s\n", "shape", "bytes", "ms", "ns/byte");
  for (const Shape& shape : shapes) {
    // Sizes grow tenfold, so a time that grows faster than the size shows up as a rising ns/byte.
    for (size_t n : {10000, 100000, 1000000}) {
      std::string t = shape.make(n);
      // A budget of 0.2 s per shape keeps 42 timed rows short, against the 2 s given to whole
      // profiles.
      double secs = best_seconds(p, t, 0.2, &ok);
      std::printf("%-24s %12zu %12.3f %12.1f\n", shape.name, t.size(), secs * 1e3,
                  secs * 1e9 / t.size());
    }
  }

  std::string big = generate_profile(10000000, 7);
  s = best_seconds(p, big, 2.0, &ok);
  std::printf("\ngenerated profile (%zu bytes): %s, best %.1f ms, %.1f MB/s\n", big.size(),
              ok ? "parsed" : "FAILED", s * 1e3, big.size() / s / 1e6);
  // Resetting the peak to the current live bytes leaves the text, the parser and earlier peaks out
  // of the figure.
  peak_bytes = live_bytes;
  const int64_t before = live_bytes;
  {
    // The value lives only inside this block, so it is freed before the print; the peak already
    // holds its high point.
    std::any v;
    p.parse(big, v);
  }
  std::printf("peak memory of one parse of it beyond the text: %.1f MB (%.2f x the input)\n",
              (peak_bytes - before) / 1e6, static_cast<double>(peak_bytes - before) / big.size());
  return 0;
}
