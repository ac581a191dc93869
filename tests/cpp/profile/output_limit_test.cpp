#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "profile/format.h"
#include "profile/json_writer.h"
#include "profile/output_scope.h"
#include "profile/parse.h"
#include "profile/source_printer.h"

namespace {

using Profile::kOutputFactor;
using Profile::kOutputFloor;
using Profile::OutputLimitError;

// `blocks` attributes, each `name` followed by `open` nested `depth` deep around `inner`.
std::string nested(const char* name, const char* open, const char* inner, const char* close,
                   int depth, int blocks) {
  std::string text = "A {\n Value w { value: 7 }\n";
  for (int i = 0; i < blocks; ++i) {
    text.append(" ").append(name);
    for (int d = 0; d < depth; ++d) text.append(open);
    text.append(inner);
    for (int d = 0; d < depth; ++d) text.append(close);
    text.append("\n");
  }
  return text + "}\n";
}

std::string objects(int depth, int blocks) {
  return nested("", "B {", " x: w ", "}", depth, blocks);
}
std::string dictionaries(int depth, int blocks) {
  return nested("d: ", "{d: ", "w", "}", depth, blocks);
}
std::string lists(int depth, int blocks) {
  return nested("x: ", "[", "w, 2", "]", depth, blocks);
}

using Writer = std::function<std::string(const std::string& text, size_t floor)>;

struct Output {
  const char* name;
  Writer write;
};

std::string json(const std::string& text, size_t floor, bool eval, bool data) {
  return Profile::detail::write_json(
      Profile::parse(text),
      {.eval_expressions = eval, .float_numbers = data, .output_floor = floor});
}

const Output outputs[] = {
    {"JSON", [](const auto& text, size_t floor) { return json(text, floor, false, false); }},
    {"evaluated JSON",
     [](const auto& text, size_t floor) { return json(text, floor, true, false); }},
    {"JSON data", [](const auto& text, size_t floor) { return json(text, floor, true, true); }},
    {"profile source",
     [](const auto& text, size_t floor) {
       return Profile::detail::to_profile_source(Profile::parse(text), floor);
     }},
    {"formatted text",
     [](const auto& text, size_t floor) {
       Profile::parse(text);
       return Profile::detail::format_accepted_text(text, floor);
     }},
};

// Indentation grows with depth, so deep text is written as hundreds of times its size: past
// the floor (lowered here) and kOutputFactor times the source, each writer fails, naming the
// limit. Lists are written on one line except by the formatter, which gives a list too wide
// for its line one item per line. The same text nested shallowly, or deep text whose output
// stays below the floor, is written in full.
TEST(OutputLimit, DeepNestingIsRefusedPastTheLimit) {
  const struct {
    const char* what;
    std::string text;
    size_t floor;
    bool refused[5];  // in the order of `outputs`
  } cases[] = {
      {"objects 150 deep", objects(150, 4), 0, {true, true, true, true, true}},
      {"dictionaries 100 deep", dictionaries(100, 4), 0, {true, true, true, true, true}},
      {"lists 150 deep", lists(150, 4), 0, {false, false, false, false, true}},
      {"objects 3 deep", objects(3, 400), 0, {false, false, false, false, false}},
      {"lists 3 deep", lists(3, 400), 0, {false, false, false, false, false}},
      {"objects 150 deep below the floor",
       objects(150, 4),
       kOutputFloor,
       {false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    const size_t limit = std::max(c.floor, kOutputFactor * c.text.size());
    for (size_t i = 0; i < std::size(outputs); ++i) {
      const std::string where = std::string(c.what) + ", " + outputs[i].name;
      try {
        const std::string written = outputs[i].write(c.text, c.floor);
        EXPECT_FALSE(c.refused[i]) << where << ": " << written.size() << " bytes";
        EXPECT_LE(written.size(), limit) << where;
      } catch (const OutputLimitError& e) {
        EXPECT_TRUE(c.refused[i]) << where << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find("output passes its limit of " + std::to_string(limit) +
                                             " bytes"),
                  std::string::npos)
            << where << ": " << e.what();
      }
    }
  }
}

}  // namespace
