// Deterministic benchmark profiles of a chosen size, shaped like the reference generator
// shared/bench/make_profile.py: value objects, stages with docstrings, numbers of every
// literal form, strings, template strings, references, arithmetic, nested lists and
// dictionaries, nested objects and objects used as values. The text parses, its ids are
// unique, and every reference names a value, an id or `app`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace profile_generator_detail {

// splitmix64: small, fast and the same on every platform.
class ProfileRandom {
 public:
  explicit ProfileRandom(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  int64_t between(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t state_;
};

}  // namespace profile_generator_detail

// A profile of about `bytes` bytes (never less), the same for the same arguments.
inline std::string generate_profile(size_t bytes, uint64_t seed = 1) {
  profile_generator_detail::ProfileRandom rnd(seed);
  auto fixed = [](double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return std::string(buf);
  };
  auto num = [](int64_t v) { return std::to_string(v); };

  std::string out =
      "Profile bench {\n"
      "  # Benchmark profile.\n"
      "  # Generated; every construct of the language appears.\n"
      "  description: \"benchmark profile\"\n"
      "  application: App.Main app { mode: \"fast\" }\n";
  out.reserve(bytes + 1024);
  int64_t values = 0;
  int64_t stages = 0;
  while (out.size() < bytes) {
    for (int i = 0; i < 4; ++i) {
      std::string v;
      switch (rnd.between(0, 3)) {
        case 0:
          v = num(rnd.between(-1000, 100000));
          break;
        case 1:
          v = fixed(rnd.unit() * 100, 6);
          break;
        case 2:
          v = num(rnd.between(1, 9)) + "e" + num(rnd.between(-5, 5));
          break;
        default:
          v = "." + num(rnd.between(1, 999));
          break;
      }
      out += "  Value v" + num(values) + " { value: " + v + " }\n";
      ++values;
    }
    std::string a = num(rnd.between(0, values - 1));
    std::string b = num(rnd.between(0, values - 1));
    std::string s = num(stages);
    out += "  Stage.Kind.Step s" + s + " {\n";
    out += "    // stage " + s + ": docstring line\n";
    out += "    # second docstring line\n";
    out += "    rate: " + fixed(rnd.unit() * 100, 4) + "\n";
    out += "    size: v" + a + " * 2 + (v" + b + " - 3) / 4\n";
    out += "    name: \"stage-${v" + a + "}-${ app }-x\"\n";
    out += "    label: \"plain text " + s + " with spaces\"\n";
    out += "    tags: [1, -2, \"three\", [4.5, 5e3, 6.], true, false]\n";
    out += "    opts: {a: 1, \"b c\": false, d: {e: -3, f: [1, 2]}}\n";
    out += "    ref: app\n";
    out += "    count: " + num(rnd.between(0, 1000000000)) + "\n";
    out += "    Part p" + s + " { weight: " + num(rnd.between(1, 50)) + "  unit: \"kg\" }\n";
    out += "    detail: Detail { level: " + num(rnd.between(0, 9)) + " }\n";
    out += "  }\n";
    ++stages;
  }
  out += "}\n";
  return out;
}
