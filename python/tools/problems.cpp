// The problems of the id tables and of validation as records with stable codes, from the same
// walks that compose the library's ProfileError lines.
#include <nanobind/nanobind.h>
#include <nanobind/stl/function.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "peg/text.h"
#include "profile/diagnostics.h"
#include "profile/parse.h"
#include "profile/positions.h"
#include "profile/validate.h"
#include "python/bindings.h"
#include "tools.h"

namespace tools_bindings {

namespace {

using profile_bindings::PyProfile;
using Span = std::tuple<uint64_t, uint64_t, uint64_t, uint64_t>;

struct ProblemRecord {
  std::string code;
  std::string name;
  std::string message;
  uint32_t begin = 0;
  uint32_t end = 0;
  Span span;
  std::optional<Span> related;
};

Span span_of(const Profile::ParsedProfile& profile, Profile::SourceInfo info) {
  const Profile::LineRange range = Profile::get_source_range(profile, info);
  return {range.begin.line, range.begin.column, range.end.line, range.end.column};
}

std::vector<ProblemRecord> records(const Profile::ParsedProfile& profile,
                                   std::vector<Profile::Problem> problems) {
  std::vector<ProblemRecord> out;
  out.reserve(problems.size());
  for (Profile::Problem& p : problems) {
    std::optional<Span> related;
    if (p.related) related = span_of(profile, *p.related);
    out.push_back({std::string(p.code), std::string(p.name), std::move(p.message), p.at.offset,
                   p.at.offset + p.at.length, span_of(profile, p.at), related});
  }
  return out;
}

std::optional<std::vector<ProblemRecord>> id_problems(std::string text) {
  std::vector<Profile::Problem> problems;
  try {
    const Profile::ParsedProfile parsed = Profile::parse(std::move(text), problems);
    return records(parsed, std::move(problems));
  } catch (const Profile::ProfileError&) {
    return std::nullopt;  // a syntax error: no tree, so no id tables
  }
}

std::vector<ProblemRecord> validation_problems(const PyProfile& profile,
                                               const Profile::RefPredicate& is_allowed_ref) {
  return records(profile.parsed, Profile::validation_problems(profile.parsed, is_allowed_ref));
}

}  // namespace

void bind_problems(nb::module_& m) {
  nb::class_<ProblemRecord>(
      m, "ProblemRecord",
      "A problem of the id tables or of validation: stable code, the name it concerns (empty "
      "when none), the library's message, byte range, its span (line, column, end_line, "
      "end_column from 1) and the span of the other place it concerns, or None.")
      .def_ro("code", &ProblemRecord::code)
      .def_ro("name", &ProblemRecord::name)
      .def_ro("message", &ProblemRecord::message)
      .def_ro("begin", &ProblemRecord::begin)
      .def_ro("end", &ProblemRecord::end)
      .def_ro("span", &ProblemRecord::span)
      .def_ro("related", &ProblemRecord::related)
      .def("__repr__", [](const ProblemRecord& p) {
        return "ProblemRecord(" + std::to_string(p.begin) + ", " + std::to_string(p.end) + ", '" +
               p.code + "')";
      });

  m.def("id_problems", &id_problems, nb::arg("text"),
        "The problems of the id tables of a profile text, in the order of the lines of the "
        "ProfileError that parsing raises for them (empty when there are none); None when the "
        "text does not parse.");
  nb::object default_predicate = nb::cast(Profile::default_ref_callback);
  m.def("validation_problems", &validation_problems, nb::arg("profile"),
        nb::arg("is_allowed_ref").sig("lambda ref: False") = default_predicate,
        "The problems that validate() reports, in the order of its ProfileError's lines, as "
        "records.");
  m.def(
      "unexpected_token",
      [](std::string_view text, uint64_t offset) { return peg::unexpected_token(text, offset); },
      nb::arg("text"), nb::arg("offset"),
      "The token at a byte offset as the library's syntax errors quote it: 'end of input' at "
      "the end.");
}

}  // namespace tools_bindings
