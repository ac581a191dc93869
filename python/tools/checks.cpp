// The warnings of a parsed profile and what help on its problems needs, as plain tuples with
// lines and columns. The profile is the `Profile` object of `_profileparser`.
#include "profile/checks.h"

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "profile/parsed_profile.h"
#include "python/bindings.h"
#include "tools.h"

namespace tools_bindings {

namespace {

using profile_bindings::PyProfile;
using Span = std::tuple<uint64_t, uint64_t, uint64_t, uint64_t>;

// Converts a SourceInfo to a (line, column, end_line, end_column) tuple through get_source_range.
// For example, a range from 2:5 to 2:9 gives (2, 5, 2, 9).
Span span_of(const Profile::ParsedProfile& profile, Profile::SourceInfo info) {
  const Profile::LineRange range = Profile::get_source_range(profile, info);
  return {range.begin.line, range.begin.column, range.end.line, range.end.column};
}

using Related = std::optional<std::tuple<uint64_t, uint64_t, std::string>>;
using Finding = std::tuple<Span, std::string, std::string, std::string, Related>;

// Converts each CheckFinding into a tuple in the order check_profile returns them. The strings are
// moved out of `found`, which is local and not read again.
std::vector<Finding> check(const PyProfile& profile) {
  std::vector<Profile::CheckFinding> found = Profile::check_profile(profile.parsed);
  std::vector<Finding> out;
  // There is exactly one Finding per CheckFinding, so a single reservation is enough.
  out.reserve(found.size());
  for (auto& f : found) {
    Related related;
    // Only the start line and column of the related span are kept, with its note. The end of that
    // span is dropped.
    if (f.related) {
      const Profile::LineRange range = Profile::get_source_range(profile.parsed, f.related->span);
      related.emplace(range.begin.line, range.begin.column, std::move(f.related->message));
    }
    out.emplace_back(span_of(profile.parsed, f.span), std::move(f.code), std::move(f.message),
                     std::move(f.hint), std::move(related));
  }
  return out;
}

// Pairs each include path, moved out of the library's result, with the span of its string.
std::vector<std::tuple<std::string, Span>> include_paths(const PyProfile& profile) {
  std::vector<std::tuple<std::string, Span>> out;
  for (auto& include : Profile::include_paths(profile.parsed))
    out.emplace_back(std::move(include.path), span_of(profile.parsed, include.span));
  return out;
}

// Converts the id and class name into std::string. The flag tells a declared value from other
// declarations.
std::vector<std::tuple<std::string, std::string, bool, Span>> declared_ids(
    const PyProfile& profile) {
  std::vector<std::tuple<std::string, std::string, bool, Span>> out;
  for (auto& declared : Profile::declared_ids(profile.parsed)) {
    out.emplace_back(std::string(declared.id), std::string(declared.classname), declared.is_value,
                     span_of(profile.parsed, declared.span));
  }
  return out;
}

// Copies each warning code and its summary into strings, keeping the library's order.
std::vector<std::tuple<std::string, std::string>> warning_codes() {
  std::vector<std::tuple<std::string, std::string>> out;
  for (const Profile::WarningCode& entry : Profile::warning_codes())
    out.emplace_back(std::string(entry.code), std::string(entry.summary));
  return out;
}

}  // namespace

// Registers the four module functions. Their docstrings describe the tuple layouts built above.
void bind_checks(nb::module_& m) {
  m.def("check", &check, nb::arg("profile"),
        "The warnings of a profile in source order: ((line, column, end_line, end_column), "
        "code, message, hint, related), the hint empty when there is none, related the "
        "(line, column, note) of another place the warning concerns, or None.");
  m.def("warning_codes", &warning_codes,
        "Every warning code with a line saying what it reports, in the order of the checks.");
  m.def("include_paths", &include_paths, nb::arg("profile"),
        "The plain-string paths of the Include objects with the span of each string.");
  m.def("declared_ids", &declared_ids, nb::arg("profile"),
        "The ids of the profile in source order: (id, class name, is a declared value, span "
        "of the object).");
}

}  // namespace tools_bindings
