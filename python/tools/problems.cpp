// The problems of the id tables and of validation as records with stable codes, from the same
// walks that compose the library's ProfileError lines.
#include <nanobind/nanobind.h>
#include <nanobind/stl/function.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "peg/text.h"
#include "profile/diagnostics.h"
#include "profile/parse.h"
#include "profile/positions.h"
#include "profile/problem_help.h"
#include "profile/validate.h"
#include "python/bindings.h"
#include "tools.h"

namespace tools_bindings {

namespace {

using profile_bindings::PyProfile;
using Span = std::tuple<uint64_t, uint64_t, uint64_t, uint64_t>;

// One problem as exposed to Python. `begin` and `end` are byte offsets, with `end` being the
// offset plus the length. `span` and `related` come from get_source_range, and `related` is empty
// when the problem names no other place.
struct ProblemRecord {
  std::string code;
  std::string name;
  std::string message;
  uint32_t begin = 0;
  uint32_t end = 0;
  Span span;
  std::optional<Span> related;
};

// The same conversion as in the checks binding: a SourceInfo becomes (line, column, end_line,
// end_column).
Span span_of(const Profile::ParsedProfile& profile, Profile::SourceInfo info) {
  const Profile::LineRange range = Profile::get_source_range(profile, info);
  return {range.begin.line, range.begin.column, range.end.line, range.end.column};
}

// Keeps the order of `problems`. Code and name are copied, the message is moved out of the
// by-value vector, and the related span is computed only when the problem has one.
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

// Parsing fills `problems` with the id-table problems. If parsing throws ProfileError there is no
// tree, so the result is None rather than an empty list.
std::optional<std::vector<ProblemRecord>> id_problems(std::string text) {
  std::vector<Profile::Problem> problems;
  try {
    const Profile::ParsedProfile parsed = Profile::parse(std::move(text), problems);
    return records(parsed, std::move(problems));
  } catch (const Profile::ProfileError&) {
    return std::nullopt;  // a syntax error: no tree, so no id tables
  }
}

// The predicate is forwarded unchanged; it decides which references from outside the profile are
// accepted.
std::vector<ProblemRecord> validation_problems(const PyProfile& profile,
                                               const Profile::RefPredicate& is_allowed_ref) {
  return records(profile.parsed, Profile::validation_problems(profile.parsed, is_allowed_ref));
}

// Builds the Python str from the data and the explicit size, so no terminating NUL is looked for.
nb::str python_text(const std::string& text) {
  return nb::str(text.data(), text.size());
}

// Records of the class the caller names, each of which Python types as Any.
using Records = nb::typed<nb::list, nb::any>;

// Explained problems as records of `record_type` (a plain class whose instances keep their
// fields in a `__dict__`, such as the frozen dataclass `Diagnostic`) with the fields of a
// `Diagnostic` (errors of `code`), in source order. Each is made as `object.__new__` and
// `object.__setattr__(record, "__dict__", fields)` would, without a Python call per field (the
// dataclass's `__init__` sets each through `object.__setattr__`: 1.6 -> 0.4 us per record;
// setting each natively was slower than one dict). A help shared by many problems, and a
// message or line repeated from the problem before, are one Python object each.
Records diagnostic_records(const Profile::ParsedProfile& profile,
                           const Profile::ExplainedProblems& explained, nb::str code,
                           nb::handle record_type) {
  // Pairs each problem's line range with a pointer into `explained.problems`. The pointer stays
  // valid because `explained` outlives this function's use of it.
  struct Placed {
    Profile::LineRange range;
    const Profile::ExplainedProblem* problem;
  };
  std::vector<Placed> placed;
  placed.reserve(explained.problems.size());
  for (const Profile::ExplainedProblem& p : explained.problems)
    placed.push_back({Profile::get_source_range(profile, p.at), &p});
  // Orders by start line, then start column. Equal starts keep the order of `explained`: starts
  // (3,5), (1,2), (3,5) become (1,2), then both (3,5) as they were.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return std::pair(a.range.begin.line, a.range.begin.column) <
           std::pair(b.range.begin.line, b.range.begin.column);
  });
  struct HelpObjects {
    nb::object summary, hint, related;
  };
  // Indexed by `p.help`. An invalid `summary` marks a help whose Python objects are not made yet.
  std::vector<HelpObjects> helps(explained.helps.size());  // made when first used
  // The key strings are made once and shared by every record's dict.
  const nb::str line("line"), column("column"), end_line("end_line"), end_column("end_column"),
      severity("severity"), code_name("code"), message("message"), hint("hint"), summary("summary"),
      related("related"), error("error");
  // Each record's fields start as a copy of the record's before (at first, one holding every
  // key), which takes no resizing and no new key, and only the fields that differ are set;
  // they become its `__dict__` whole.
  const nb::str names[] = {line, column, end_line, end_column, message, hint, summary, related};
  // The first template holds all ten keys: zeroed positions, severity "error", the caller's code,
  // and None for message, hint, summary and related.
  nb::dict last;
  for (const nb::str& key : {line, column, end_line, end_column}) last[key] = 0;
  last[severity] = error;
  last[code_name] = code;
  for (const nb::str& key : {message, hint, summary, related}) last[key] = nb::none();
  // These are borrowed pointers to the values currently in `last`, compared by identity in `set`
  // so that unchanged fields are skipped.
  PyObject* held[std::size(names)];  // the values `last` holds, by their place in `names`
  for (size_t i = 0; i < std::size(names); ++i)
    held[i] = PyDict_GetItem(last.ptr(), names[i].ptr());
  const nb::str dict_name("__dict__");
  // `record_type` is used directly as a type object for allocation.
  auto* type = reinterpret_cast<PyTypeObject*>(record_type.ptr());
  Records out;
  // Equal consecutive messages reuse one str. This also lets `set` see the same pointer and skip
  // the field.
  const std::string* last_message = nullptr;
  nb::object message_text;
  for (const Placed& at : placed) {
    const Profile::ExplainedProblem& p = *at.problem;
    HelpObjects& objects = helps[p.help];
    // The help's objects are made the first time its index appears. Later problems with the same
    // help get the identical objects, so their fields are often skipped.
    if (!objects.summary.is_valid()) {
      const Profile::ProblemHelp& h = explained.helps[p.help];
      objects.summary = python_text(h.summary);
      objects.hint = h.hint.empty() ? nb::none() : nb::object(python_text(h.hint));
      objects.related = nb::none();
      if (h.related) {
        // Only the line and column of the related span's start offset are kept, with its message.
        const Profile::LineInfo place = Profile::line_info_at(
            Profile::line_index(profile), profile.source, h.related->span.offset);
        objects.related = nb::make_tuple(place.line, place.column, h.related->message);
      }
    }
    if (last_message == nullptr || *last_message != p.message)
      message_text = python_text(p.message);
    last_message = &p.message;
    // The copy already has every key, so each SetItem below only replaces a value and never grows
    // the dict.
    PyObject* copy = PyDict_Copy(last.ptr());
    if (copy == nullptr) throw nb::python_error();
    nb::dict fields = nb::steal<nb::dict>(copy);
    const auto set = [&](size_t field, nb::handle value) {
      // Skips the field when the very same object is already there, as with a repeated help or
      // message.
      if (held[field] == value.ptr()) return;
      if (PyDict_SetItem(copy, names[field].ptr(), value.ptr()) != 0) throw nb::python_error();
      held[field] = value.ptr();
    };
    const Profile::LineRange& range = at.range;
    // When the span stays on one line, end_line reuses the begin_line object, so one int serves
    // both fields.
    const nb::int_ begin_line(range.begin.line);
    set(0, begin_line);
    set(1, nb::int_(range.begin.column));
    set(2, range.end.line == range.begin.line ? begin_line : nb::int_(range.end.line));
    set(3, nb::int_(range.end.column));
    set(4, message_text);
    set(5, objects.hint);
    set(6, objects.summary);
    set(7, objects.related);
    // The next record starts from this one's fields, which keeps `held` matching what `last`
    // holds.
    last = fields;
    // Allocates the instance without calling `__init__`, then installs `fields` whole as its
    // `__dict__`. A failure at either step raises the pending Python error.
    nb::object record = nb::steal(PyType_GenericAlloc(type, 0));
    if (!record.is_valid() ||
        PyObject_GenericSetAttr(record.ptr(), dict_name.ptr(), fields.ptr()) != 0)
      throw nb::python_error();
    out.append(std::move(record));
  }
  return out;
}

// Converts the `allowed` pairs to AllowedName. A missing predicate falls back to
// default_ref_callback. The validation problems are then explained and turned into records of
// `record_type`.
Records explained_problems(const PyProfile& profile, nb::str code, nb::type_object record_type,
                           const std::optional<Profile::RefPredicate>& is_allowed_ref,
                           const std::vector<std::tuple<std::string, std::string>>& allowed) {
  std::vector<Profile::AllowedName> names;
  names.reserve(allowed.size());
  for (const auto& [name, lowered] : allowed) names.push_back({name, lowered});
  std::vector<Profile::Problem> problems = Profile::validation_problems(
      profile.parsed, is_allowed_ref ? *is_allowed_ref : Profile::default_ref_callback);
  return diagnostic_records(
      profile.parsed,
      Profile::explain_validation_problems(profile.parsed, std::move(problems), names), code,
      record_type);
}

// Returns a Profile when parsing reports no id-table problems, and records otherwise. A
// ProfileError from parsing is not caught here.
nb::object profile_or_id_errors(std::string text, nb::str code, nb::type_object record_type) {
  std::vector<Profile::Problem> problems;
  Profile::ParsedProfile parsed = Profile::parse(std::move(text), problems);
  if (problems.empty()) {
    // nb::cast can only make a Profile once its class is registered, which importing that module
    // does.
    nb::module_::import_("_profileparser");  // where the Profile class is registered
    return nb::cast(PyProfile(std::move(parsed)));
  }
  return diagnostic_records(parsed, Profile::explain_id_problems(parsed, std::move(problems)), code,
                            record_type);
}

}  // namespace

// The default predicate is cast to a Python object once and serves as the default of
// `is_allowed_ref`.
void bind_problems(nb::module_& m) {
  nb::object default_predicate = nb::cast(Profile::default_ref_callback);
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
        // Shows the byte range and the code, for example ProblemRecord(10, 14, 'code').
        return "ProblemRecord(" + std::to_string(p.begin) + ", " + std::to_string(p.end) + ", '" +
               p.code + "')";
      });

  // Returns None, not an empty list, when the text fails to parse.
  m.def("id_problems", &id_problems, nb::arg("text"),
        "The problems of the id tables of a profile text, in the order of the lines of the "
        "ProfileError that parsing raises for them (empty when there are none); None when the "
        "text does not parse.");
  // Exposes the plain records, with no help attached and no reordering.
  m.def("validation_problems", &validation_problems, nb::arg("profile"),
        nb::arg("is_allowed_ref").sig("lambda ref: False") = default_predicate,
        "The problems that validate() reports, in the order of its ProfileError's lines, as "
        "records.");
  // `is_allowed_ref` defaults to None, which explained_problems replaces with
  // default_ref_callback. `allowed` defaults to no names.
  m.def("explained_problems", &explained_problems, nb::arg("profile"), nb::arg("code"),
        nb::arg("record"), nb::arg("is_allowed_ref") = nb::none(),
        nb::arg("allowed") = std::vector<std::tuple<std::string, std::string>>(),
        "The problems that validate() reports, with help, in source order, as instances of "
        "`record` (a class with the fields of profileparser.Diagnostic, made without its "
        "__init__), errors of `code`: a name used in arithmetic and reported twice is one "
        "problem with both messages. `is_allowed_ref` accepts names given from outside the "
        "profile (None: no name is). `allowed` are (name, lowered name) pairs of names given "
        "from outside the profile, suggested when no id is close.");
  // The signature is given explicitly because the result is either a Profile or a list.
  m.def("profile_or_id_errors", &profile_or_id_errors, nb::arg("text"), nb::arg("code"),
        nb::arg("record"),
        nb::sig("def profile_or_id_errors(text: str, code: str, record: type) -> "
                "_profileparser.Profile | list[typing.Any]"),
        "The Profile of a text whose ids are in order; else the problems of its id tables "
        "with help, in source order, as instances of `record` like explained_problems' "
        "(errors of `code`). ProfileError when the text does not parse.");
  // Forwards the text and offset to the peg library's token quoting.
  m.def(
      "unexpected_token",
      [](std::string_view text, uint64_t offset) { return peg::unexpected_token(text, offset); },
      nb::arg("text"), nb::arg("offset"),
      "The token at a byte offset as the library's syntax errors quote it: 'end of input' at "
      "the end.");
}

}  // namespace tools_bindings
