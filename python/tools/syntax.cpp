// The lossless syntax tree of a profile text. Python objects for nodes are made only when
// asked for: a node is a handle (the tree, an index) over the library's flat vector.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/shared_ptr.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "profile/syntax_tree.h"
#include "tools.h"

namespace tools_bindings {

namespace {

// A line index and the text it was built from, kept alive by `owner`: a syntax tree, or the
// index of a text of its own.
struct PyLineIndex {
  // A type-erased owner keeps alive whatever `source` and `lines` point into: either the shared
  // syntax tree or a TextLines made by index_text.
  std::shared_ptr<const void> owner;
  // A view of the text that the offsets count in. It is not owned, so it is valid only while
  // `owner` holds its object.
  std::string_view source;
  // This is not owned either. It points at the LineIndex inside the object `owner` keeps, never at
  // a copy.
  const Profile::LineIndex* lines;
};

// The index of a text without a tree: the text stays the Python bytes it came from.
struct TextLines {
  // Holding the Python bytes keeps their buffer alive, and `source` views that buffer.
  nb::bytes text;
  // Built from `text`; the index and the text it describes live and die together.
  Profile::LineIndex lines;
};

// Heap-allocates the bytes and their index together, so the view and pointer handed out stay valid
// after this returns.
PyLineIndex index_text(nb::bytes text) {
  auto owned = std::make_shared<TextLines>();
  owned->text = std::move(text);
  // The view is taken from the bytes already stored in `owned`, so it refers to the buffer that
  // `owned` keeps alive.
  const std::string_view source(owned->text.c_str(), owned->text.size());
  owned->lines = Profile::index_lines(source);
  // An empty `line_starts` is the sign that the text could not be indexed. It becomes a ValueError
  // before any unit tables are built.
  if (owned->lines.line_starts.empty()) throw nb::value_error("the text is too long to index");
  // Unit tables are added to the index that was just built and checked, over the same text.
  Profile::index_units(owned->lines, source);
  // The owner is the TextLines itself, so `source` and `&owned->lines` stay valid for as long as
  // any copy of this PyLineIndex lives.
  return {owned, source, &owned->lines};
}

// Shares the tree as the owner. A LineIndex taken from `SyntaxTree.lines` keeps the whole tree
// alive even after the SyntaxTree object is gone.
PyLineIndex index_of(const Tree& tree) {
  return {tree, tree->source, &tree->lines};
}

// Maps the `kNoNode` sentinel to Python None; `parent` and `child` go through here.
std::optional<PySyntaxNode> node_or_none(const Tree& tree, uint32_t index) {
  if (index == Profile::kNoNode) return std::nullopt;
  return PySyntaxNode{tree, index};
}

// Each handle holds its own copy of the shared pointer, so every returned node keeps the tree
// alive.
std::vector<PySyntaxNode> handles(const Tree& tree, const std::vector<uint32_t>& indexes) {
  std::vector<PySyntaxNode> out;
  out.reserve(indexes.size());
  for (uint32_t i : indexes) out.push_back({tree, i});
  return out;
}

// The kind named `name`; ValueError for a name that is no kind.
Profile::SyntaxKind kind_named(std::string_view name) {
  // Scans the generated name table linearly. A match at position k is cast to kind k, so the table
  // must be in enum order; for example, a name found at k = 3 yields `SyntaxKind(3)`.
  for (size_t k = 0; k < Profile::generated::kSyntaxKindCount; ++k)
    if (Profile::generated::kSyntaxKindNames[k] == name) return static_cast<Profile::SyntaxKind>(k);
  throw nb::value_error(("no syntax node kind is named '" + std::string(name) + "'").c_str());
}

// False counts columns in code points; true counts them in UTF-16 code units.
Profile::ColumnUnit unit_of(bool utf16) {
  return utf16 ? Profile::ColumnUnit::Utf16 : Profile::ColumnUnit::CodePoint;
}

}  // namespace

// Names match exactly and case-sensitively, so "UTF-8" or "utf8" raise ValueError.
Profile::Encoding encoding_named(std::string_view name) {
  if (name == "utf-8") return Profile::Encoding::Utf8;
  if (name == "utf-16") return Profile::Encoding::Utf16;
  if (name == "utf-32") return Profile::Encoding::Utf32;
  throw nb::value_error(("no position encoding is named '" + std::string(name) + "'").c_str());
}

void bind_syntax(nb::module_& m) {
  // `code` is turned into a new Python str on each access.
  nb::class_<Profile::SyntaxError>(m, "SyntaxErrorRecord",
                                   "A syntax error: byte range, stable code, message.")
      .def_ro("begin", &Profile::SyntaxError::begin)
      .def_ro("end", &Profile::SyntaxError::end)
      .def_prop_ro("code", [](const Profile::SyntaxError& e) { return std::string(e.code); })
      .def_ro("message", &Profile::SyntaxError::message)
      .def("__repr__", [](const Profile::SyntaxError& e) {
        // The repr leaves out the message, e.g. begin 4, end 7 and code X give
        // "SyntaxErrorRecord(4, 7, 'X')".
        return "SyntaxErrorRecord(" + std::to_string(e.begin) + ", " + std::to_string(e.end) +
               ", '" + std::string(e.code) + "')";
      });

  // Every property reads the flat node vector through (tree, index) and nothing is cached. Two
  // reads of `parent` therefore give two Python objects that compare equal.
  nb::class_<PySyntaxNode>(m, "SyntaxNode",
                           "A node of a syntax tree. Offsets are bytes of the UTF-8 text.")
      .def_prop_ro("kind",
                   [](const PySyntaxNode& n) {
                     // The kind comes from the library's lookup by index, not from a field of the
                     // handle.
                     return std::string(Profile::kind_name(Profile::kind_of(*n.tree, n.index)));
                   })
      .def_prop_ro("begin", [](const PySyntaxNode& n) { return n.node().begin; })
      .def_prop_ro("end", [](const PySyntaxNode& n) { return n.node().end; })
      .def_prop_ro(
          "text",
          [](const PySyntaxNode& n) { return std::string(Profile::node_text(*n.tree, n.index)); })
      .def_prop_ro(
          "children",
          [](const PySyntaxNode& n) {
            // Child indexes become handles that share this node's tree.
            return handles(n.tree, Profile::children(*n.tree, n.index));
          },
          "The child nodes in text order; a leaf has none.")
      .def_prop_ro("parent",
                   [](const PySyntaxNode& n) { return node_or_none(n.tree, n.node().parent); })
      .def(
          "child",
          [](const PySyntaxNode& n, std::string_view kind) {
            // `kind_named` runs first, so an unknown kind name raises ValueError instead of
            // returning None.
            return node_or_none(n.tree, Profile::child_of_kind(*n.tree, n.index, kind_named(kind)));
          },
          nb::arg("kind"), "The first child of the kind, or None.")
      .def(
          "descendants",
          [](const PySyntaxNode& n, std::string_view kind) {
            // `n.index` bounds the search to this subtree, and the node itself is counted when it
            // has the kind.
            return handles(n.tree, Profile::nodes_of_kind(*n.tree, kind_named(kind), n.index));
          },
          nb::arg("kind"), "Every node of the kind in this subtree (itself included), in order.")
      .def(
          "__eq__",
          [](const PySyntaxNode& a, nb::handle other) -> nb::object {
            // Returning NotImplemented lets Python try the other operand and then fall back to
            // identity, so comparing a node with 5 gives False instead of an error.
            if (!nb::isinstance<PySyntaxNode>(other)) return nb::borrow(Py_NotImplemented);
            const auto& b = nb::cast<const PySyntaxNode&>(other);
            // Equality needs the same tree object, not an equal text. Nodes from two parses of one
            // text are never equal.
            return nb::bool_(a.tree == b.tree && a.index == b.index);
          },
          nb::arg("other").none(), nb::sig("def __eq__(self, other: object, /) -> bool"))
      .def("__hash__",
           [](const PySyntaxNode& n) {
             // Uses the same two parts as `__eq__`, so equal handles hash alike.
             return std::hash<const void*>()(n.tree.get()) ^ std::hash<uint32_t>()(n.index);
           })
      .def("__repr__", [](const PySyntaxNode& n) {
        // A node of kind K spanning bytes 4 to 19 prints as "K@4..19".
        return std::string(Profile::kind_name(Profile::kind_of(*n.tree, n.index))) + "@" +
               std::to_string(n.node().begin) + ".." + std::to_string(n.node().end);
      });

  // A LineIndex comes either from a tree's `lines` or from the bytes constructor, and every method
  // reads it through `lines` and `source`.
  nb::class_<PyLineIndex>(m, "LineIndex",
                          "Byte offsets to 0-based (line, column) and back, columns in code "
                          "points or, with utf16=True, in UTF-16 code units; and the same as "
                          "the language server protocol counts them (protocol_*).")
      .def(nb::new_(&index_text), nb::arg("text"),
           "The index of a UTF-8 text (bytes that are not UTF-8 count as one character each "
           "in protocol positions), without a syntax tree.")
      .def(
          "position",
          [](const PyLineIndex& l, uint64_t offset, bool utf16) {
            // `utf16` only chooses the column unit; lines are the same either way.
            const Profile::Position p =
                Profile::position_of(*l.lines, l.source, offset, unit_of(utf16));
            // Returned as a tuple so that Python unpacks it as (line, column).
            return std::make_tuple(p.line, p.column);
          },
          nb::arg("offset"), nb::arg("utf16") = false,
          "The 0-based (line, column) of a byte offset (clamped to the text).")
      .def(
          "offset",
          [](const PyLineIndex& l, uint64_t line, uint64_t column, bool utf16) {
            // The pair is passed as a Position, in the same units that `position` returns.
            return Profile::offset_of(*l.lines, l.source, {line, column}, unit_of(utf16));
          },
          nb::arg("line"), nb::arg("column"), nb::arg("utf16") = false,
          "The byte offset of a 0-based (line, column); past the end of a line: the line's end, "
          "past the last line: the text's end.")
      .def(
          "protocol_position",
          [](const PyLineIndex& l, uint64_t offset, std::string_view encoding) {
            // The encoding name is checked before any lookup, so a bad name raises ValueError even
            // for an offset of 0.
            const Profile::Position p =
                Profile::protocol_position_of(*l.lines, l.source, offset, encoding_named(encoding));
            return std::make_tuple(p.line, p.column);
          },
          nb::arg("offset"), nb::arg("encoding"),
          "The protocol's 0-based (line, character) of a byte offset (clamped to the text): "
          "lines end at CR LF, CR or LF, characters count units of the encoding (\"utf-8\", "
          "\"utf-16\" or \"utf-32\"). Between CR and LF: the end of the line.")
      .def(
          "protocol_offset",
          [](const PyLineIndex& l, uint64_t line, uint64_t character, std::string_view encoding) {
            // `character` is counted in the named encoding's units, as the protocol sends it.
            return Profile::protocol_offset_of(*l.lines, l.source, {line, character},
                                               encoding_named(encoding));
          },
          nb::arg("line"), nb::arg("character"), nb::arg("encoding"),
          "The byte offset of a protocol position; past the end of a line: the line's end "
          "(before its break), past the last line: the text's end, inside a character: its "
          "start.")
      .def(
          "units",
          [](const PyLineIndex& l, uint64_t offset, std::string_view encoding) {
            // With "utf-32" the result equals the number of characters before the offset.
            return Profile::units_before(*l.lines, l.source, offset, encoding_named(encoding));
          },
          nb::arg("offset"), nb::arg("encoding"),
          "The units of the encoding in the text before a byte offset (clamped): with "
          "\"utf-32\", the offset in characters.")
      .def(
          "offset_after",
          [](const PyLineIndex& l, uint64_t units, std::string_view encoding) {
            // Does the inverse of `units` in the same encoding.
            return Profile::offset_after_units(*l.lines, l.source, units, encoding_named(encoding));
          },
          nb::arg("units"), nb::arg("encoding"),
          "The byte offset after that many units of the encoding from the start (clamped to "
          "the end); inside a character, its start.");

  // Node handles, `lines` and the tree object all share one immutable tree.
  nb::class_<PySyntaxTree>(m, "SyntaxTree",
                           "The lossless syntax tree of a profile text, broken or not.")
      .def_prop_ro("root",
                   [](const PySyntaxTree& t) {
                     // The root is node 0. `syntax_tree` refuses a tree with no nodes, so index 0
                     // always exists.
                     return PySyntaxNode{t.tree, 0};
                   })
      .def_prop_ro(
          "errors", [](const PySyntaxTree& t) { return t.tree->errors; },
          "The syntax errors by position; empty when the text parses.")
      .def_prop_ro("lines", [](const PySyntaxTree& t) { return index_of(t.tree); })
      .def_prop_ro("source", [](const PySyntaxTree& t) { return t.tree->source; })
      .def(
          "node_at",
          [](const PySyntaxTree& t, uint64_t offset) {
            // The index from `node_at` is wrapped directly; unlike `parent` and `child`, this
            // never gives None.
            return PySyntaxNode{t.tree, Profile::node_at(*t.tree, offset)};
          },
          nb::arg("offset"),
          "The innermost node holding the byte at `offset`; at or past the end, the innermost "
          "node ending there.")
      .def("__len__", [](const PySyntaxTree& t) { return t.tree->nodes.size(); });

  // Parses the text into an immutable tree and raises ValueError instead of returning an empty
  // one.
  m.def(
      "syntax_tree",
      [](std::string text) {
        // Making the tree const and shared lets all handles read it without copies.
        auto tree =
            std::make_shared<const Profile::SyntaxTree>(Profile::syntax_tree(std::move(text)));
        // Only a text too long for 32-bit offsets has no tree.
        if (tree->nodes.empty()) throw nb::value_error(tree->errors.front().message.c_str());
        // The pointer is moved, so the Python SyntaxTree becomes one more owner of the tree.
        return PySyntaxTree{std::move(tree)};
      },
      nb::arg("text"),
      "The lossless syntax tree of a profile text: its leaves in order are the text, and on "
      "broken text the parts that fail are Error nodes, listed in `errors`.");
}

}  // namespace tools_bindings
