// The syntax tree as indented JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "output_scope.h"
#include "parsed_profile.h"

namespace Profile {

// With eval_expressions, references and expressions are replaced by their values where the
// value table resolves them. Throws std::runtime_error "Cannot use '...' within expression".
// Throws OutputLimitError past the writers' output limit (see kOutputFloor).
std::string to_json_ast(const ParsedProfile& profile, bool eval_expressions);

// The evaluated profile as plain data: what to_json_ast(profile, true) writes, in the same
// layout and by the same evaluation, except that finite floats are JSON numbers (the shortest
// text that reads back as the same double, always with a point or an exponent). JSON has no
// number for infinities and NaN: they stay the strings to_json_ast writes ("inf", "-inf",
// and "nan" or "-nan" as the sign bit of the NaN says).
std::string to_json_data(const ParsedProfile& profile);

// One step of the evaluated profile as data, in the order of the JSON text: a block begins,
// a key, a value, a block ends.
struct DataEvent {
  enum Kind : uint8_t { BeginObject, BeginArray, End, Key, String, Integer, Float, Bool } kind;
  union {
    int64_t integer;
    double floating;
    bool boolean;
  } number;
  std::string_view text;  // of Key and String
};

struct JsonData {
  std::vector<DataEvent> events;
  std::deque<std::string> texts;  // template strings as the JSON writes them; events view them
  size_t texts_size = 0;
};

// What to_json_data(profile) writes, as events for a caller that builds values of its own
// (floats as doubles, whatever their value): the same walk and evaluation. Texts are views into
// `profile` and into the result. Throws as to_json_ast(profile, true) does; `output_floor` is
// lower in tests.
JsonData to_data_events(const ParsedProfile& profile, size_t output_floor = kOutputFloor);

namespace detail {

struct JsonOptions {
  bool eval_expressions = true;
  bool float_numbers = false;          // data: finite floats as numbers
  size_t output_floor = kOutputFloor;  // lower in tests, to reach the limit with small texts
};

std::string write_json(const ParsedProfile& profile, const JsonOptions& options);

}  // namespace detail

}  // namespace Profile
