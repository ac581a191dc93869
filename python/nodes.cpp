// The record and node classes: read-only properties only, no constructors. Node handles
// convert through the shared_ptr caster (one Python object per live node, co-owning it);
// embedded records are returned as references into their owner, which they keep alive.
#include <nanobind/stl/shared_ptr.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/variant.h>
#include <nanobind/stl/vector.h>

#include "bindings.h"
#include "profile/diagnostics.h"
#include "profile/tree.h"

namespace profile_bindings {

using namespace Profile;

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
      .def_ro("lines", &DocString::lines);

  nb::class_<ListNode>(m, "ListNode")
      .def_ro("source_info", &ListNode::source_info)
      .def_ro("items", &ListNode::items);

  nb::class_<KeyVal>(m, "KeyVal").def_ro("key", &KeyVal::key).def_ro("value", &KeyVal::value);

  nb::class_<DictNode>(m, "DictNode")
      .def_ro("source_info", &DictNode::source_info)
      .def_ro("items", &DictNode::items);

  nb::class_<NumericExpressionNode>(m, "NumericExpressionNode")
      .def_ro("source_info", &NumericExpressionNode::source_info)
      .def_ro("value", &NumericExpressionNode::value)
      .def_ro("references", &NumericExpressionNode::references);

  nb::class_<StringExpressionNode>(m, "StringExpressionNode")
      .def_ro("source_info", &StringExpressionNode::source_info)
      .def_ro("fragments", &StringExpressionNode::fragments);

  nb::class_<ObjectNode>(m, "ObjectNode")
      .def_ro("source_info", &ObjectNode::source_info)
      .def_ro("docstring", &ObjectNode::docstring)
      .def_ro("classname", &ObjectNode::classname)
      .def_ro("id", &ObjectNode::id)
      .def_ro("children", &ObjectNode::children)
      .def_ro("attributes", &ObjectNode::attributes);

  nb::class_<AttributeNode>(m, "AttributeNode")
      .def_ro("source_info", &AttributeNode::source_info)
      .def_ro("value_source_info", &AttributeNode::value_source_info)
      .def_ro("name", &AttributeNode::name)
      .def_ro("value", &AttributeNode::value);

  nb::class_<ReferenceNode>(m, "ReferenceNode")
      .def_ro("source_info", &ReferenceNode::source_info)
      .def_ro("reference", &ReferenceNode::reference);
}

// Registered so that the type exists; nothing in the module hands out ErrorLine objects.
void bind_error_line(nb::module_& m) {
  nb::class_<ErrorLine>(m, "ErrorLine")
      .def_ro("where", &ErrorLine::where)
      .def_ro("message", &ErrorLine::message);
}

}  // namespace profile_bindings
