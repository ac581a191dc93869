// The record and node classes: read-only properties only, no constructors. Node handles
// convert through the shared_ptr caster (one Python object per live node, co-owning the
// storage of its tree); embedded records are returned as references into their owner, which
// they keep alive.
#include <nanobind/stl/shared_ptr.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/variant.h>
#include <nanobind/stl/vector.h>

#include "bindings.h"
#include "node_values.h"
#include "profile/diagnostics.h"
#include "profile/tree.h"

namespace profile_bindings {

using namespace Profile;

// Returns an owner that co-owns the Python object itself. Node handles built from it alias this
// owner, so the object, and through it the tree storage, lives as long as any of those handles.
Owner owner_of(nb::handle self) {
  // This new reference is the one the deleter gives back.
  self.inc_ref();
  return Owner(self.ptr(), [](const void* object) {
    // The last handle can be released where the GIL is not held, so the GIL is taken before the
    // reference count drops.
    nb::gil_scoped_acquire gil;
    nb::handle(static_cast<PyObject*>(const_cast<void*>(object))).dec_ref();
  });
}

// Maps each Value alternative to the PyValue alternative with the same index. Indices 0 to 5 are
// node pointers and become aliasing handles that share owner. Indices 6 to 8, and whatever falls
// to the default case, are scalars returned by value.
PyValue to_py_value(const Value& value, const Owner& owner) {
  switch (value.index()) {
    case 0:
      return handle(owner, get<0>(value));
    case 1:
      return handle(owner, get<1>(value));
    case 2:
      return handle(owner, get<2>(value));
    case 3:
      return handle(owner, get<3>(value));
    case 4:
      return handle(owner, get<4>(value));
    case 5:
      return handle(owner, get<5>(value));
    case 6:
      return get<6>(value);
    case 7:
      return get<7>(value);
    case 8:
      return get<8>(value);
    default:
      return get<9>(value);
  }
}

namespace {

// Gives a property both the C++ pointer and the Python handle of self; the handle is what owner_of
// needs.
template <typename T>
using Self = nb::pointer_and_handle<T>;

// Handles of the nodes of a sequence of nodes, or of records kept in place (an object's
// attributes): both iterate as pointers.
template <typename Item, typename Nodes>
auto handles(Self<Item> self, const Nodes& nodes) {
  using T = std::remove_pointer_t<std::remove_cvref_t<decltype(*nodes.begin())>>;
  std::vector<std::shared_ptr<T>> result;
  result.reserve(nodes.size());
  // An empty sequence returns before any reference to self is taken.
  if (nodes.empty()) return result;
  // One owner serves every handle of the call, so self gains a single reference.
  const Owner owner = owner_of(self.h);
  for (T* node : nodes) result.push_back(handle(owner, node));
  return result;
}

std::vector<PyValue> py_values(nb::handle self, const Items<Value>& values) {
  std::vector<PyValue> result;
  result.reserve(values.size());
  if (values.empty()) return result;
  const Owner owner = owner_of(self);
  for (const Value& value : values) result.push_back(to_py_value(value, owner));
  return result;
}

// Scalars need no owner; nodes are co-owned through `self`.
PyValue py_value(nb::handle self, const Value& value) {
  // Indices 0 to 5 are the node alternatives, matching the cases of to_py_value.
  return value.index() <= 5 ? to_py_value(value, owner_of(self)) : to_py_value(value, nullptr);
}

using PyFragment = std::variant<std::string_view, std::shared_ptr<ReferenceNode>>;

}  // namespace

void bind_tree_records(nb::module_& m) {
  nb::class_<SourceInfo>(m, "SourceInfo")
      .def_ro("offset", &SourceInfo::offset)
      .def_ro("length", &SourceInfo::length);

  nb::class_<LineInfo>(m, "LineInfo")
      .def_ro("line", &LineInfo::line)
      .def_ro("column", &LineInfo::column);

  nb::class_<LineRange>(m, "LineRange")
      .def_ro("begin", &LineRange::begin)
      .def_ro("end", &LineRange::end);

  nb::class_<DocString>(m, "DocString")
      .def_ro("source_info", &DocString::source_info)
      .def_prop_ro("lines", [](const DocString& doc) {
        // Copies the line views into a vector so that the caster returns them as a list of str.
        return std::vector<std::string_view>(doc.lines.begin(), doc.lines.end());
      });

  nb::class_<ListNode>(m, "ListNode")
      .def_ro("source_info", &ListNode::source_info)
      .def_prop_ro("items", [](Self<ListNode> self) { return py_values(self.h, self.p->items()); });

  // The value takes its owner from the KeyVal's own Python object, which refers into its dict.
  nb::class_<KeyVal>(m, "KeyVal")
      .def_prop_ro("key", [](const KeyVal& item) -> std::string_view { return item.key; })
      .def_prop_ro("value", [](Self<KeyVal> self) { return py_value(self.h, self.p->value); });

  nb::class_<DictNode>(m, "DictNode")
      .def_ro("source_info", &DictNode::source_info)
      .def_prop_ro(
          "items",
          [](const DictNode& node) {
            // Pointers to the records kept in place; reference_internal ties each returned KeyVal
            // to the dict object.
            std::vector<const KeyVal*> items;
            items.reserve(node.items().size());
            for (const KeyVal& item : node.items()) items.push_back(&item);
            return items;
          },
          nb::rv_policy::reference_internal);

  nb::class_<NumericExpressionNode>(m, "NumericExpressionNode")
      .def_ro("source_info", &NumericExpressionNode::source_info)
      .def_prop_ro("value",
                   [](const NumericExpressionNode& node) -> std::string_view { return node.value; })
      .def_prop_ro("references", [](Self<NumericExpressionNode> self) {
        return handles(self, self.p->references());
      });

  nb::class_<StringExpressionNode>(m, "StringExpressionNode")
      .def_ro("source_info", &StringExpressionNode::source_info)
      .def_prop_ro("fragments", [](Self<StringExpressionNode> self) {
        std::vector<PyFragment> result;
        result.reserve(self.p->fragments().size());
        // The owner is made only when the first reference fragment appears, so a text-only
        // expression takes no reference to self.
        Owner owner;
        for (const Fragment& fragment : self.p->fragments()) {
          if (const auto* text = std::get_if<Text>(&fragment)) {
            result.emplace_back(*text);
          } else {
            if (!owner) owner = owner_of(self.h);
            result.emplace_back(handle(owner, std::get<ReferenceNode*>(fragment)));
          }
        }
        return result;
      });

  // The docstring is returned as a reference into the node and keeps the node alive.
  nb::class_<ObjectNode>(m, "ObjectNode")
      .def_ro("source_info", &ObjectNode::source_info)
      .def_prop_ro(
          "docstring", [](const ObjectNode& node) -> const DocString& { return *node.docstring(); },
          nb::rv_policy::reference_internal)
      .def_prop_ro("classname",
                   [](const ObjectNode& node) -> std::string_view { return node.classname; })
      .def_prop_ro("id", [](const ObjectNode& node) -> std::string_view { return node.id; })
      .def_prop_ro("children",
                   [](Self<ObjectNode> self) { return handles(self, self.p->children()); })
      .def_prop_ro("attributes",
                   [](Self<ObjectNode> self) { return handles(self, self.p->attributes()); });

  // Each read of value_source_info makes a new record.
  nb::class_<AttributeNode>(m, "AttributeNode")
      .def_ro("source_info", &AttributeNode::source_info)
      // Made when read, it keeps the attribute alive as the records kept in a node do.
      .def_prop_ro(
          "value_source_info", [](const AttributeNode& node) { return value_source_info(node); },
          nb::keep_alive<0, 1>())
      .def_prop_ro("name", [](const AttributeNode& node) -> std::string_view { return node.name; })
      .def_prop_ro("value",
                   [](Self<AttributeNode> self) { return py_value(self.h, self.p->value); });

  // The reference text is returned as a view, which the string_view caster converts to a Python
  // str.
  nb::class_<ReferenceNode>(m, "ReferenceNode")
      .def_ro("source_info", &ReferenceNode::source_info)
      .def_prop_ro("reference",
                   [](const ReferenceNode& node) -> std::string_view { return node.reference; });
}

// Registered so that the type exists; nothing in the module hands out ErrorLine objects.
void bind_error_line(nb::module_& m) {
  nb::class_<ErrorLine>(m, "ErrorLine")
      .def_ro("where", &ErrorLine::where)
      .def_ro("message", &ErrorLine::message);
}

}  // namespace profile_bindings
