// Shared declarations of the tools module `profileparser._tools`: the registration steps that
// module.cpp runs in order.
#pragma once

#include <nanobind/nanobind.h>

#include <memory>
#include <string_view>

#include "profile/syntax_tree.h"

namespace tools_bindings {

namespace nb = nanobind;

using Tree = std::shared_ptr<const Profile::SyntaxTree>;

// The Python `SyntaxNode`: the tree and an index into it.
struct PySyntaxNode {
  Tree tree;
  uint32_t index = 0;

  const Profile::SyntaxNode& node() const { return tree->nodes[index]; }
};

// The Python `SyntaxTree`: a handle that shares the tree with its nodes.
struct PySyntaxTree {
  Tree tree;
};

// format.cpp
void bind_format(nb::module_& m);

// checks.cpp
void bind_checks(nb::module_& m);

// data.cpp
void bind_data(nb::module_& m);

// syntax.cpp
void bind_syntax(nb::module_& m);
// A position encoding by its protocol name; ValueError for any other name.
Profile::Encoding encoding_named(std::string_view name);

// language_server.cpp
void bind_language_server(nb::module_& m);

// problems.cpp
void bind_problems(nb::module_& m);

}  // namespace tools_bindings
