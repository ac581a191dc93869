// Tree values as Python sees them. A node handed to Python holds a shared handle that co-owns
// the storage of its tree (an aliasing handle on the owner it was reached from), so it stays
// valid after its Profile is gone; the binding library keeps one Python object per live node.
#pragma once

#include <nanobind/nanobind.h>

#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "profile/tree.h"

namespace profile_bindings {

namespace nb = nanobind;

// Keeps the tree storage alive: the storage itself, or a Python object that holds it.
using Owner = std::shared_ptr<const void>;

// A handle on `self` (a Python node object) that keeps it alive.
Owner owner_of(nb::handle self);

using PyValue =
    std::variant<std::shared_ptr<Profile::ObjectNode>, std::shared_ptr<Profile::ReferenceNode>,
                 std::shared_ptr<Profile::NumericExpressionNode>,
                 std::shared_ptr<Profile::StringExpressionNode>, std::shared_ptr<Profile::ListNode>,
                 std::shared_ptr<Profile::DictNode>, bool, int64_t, double, std::string_view>;

template <typename T>
std::shared_ptr<T> handle(const Owner& owner, T* node) {
  return std::shared_ptr<T>(owner, node);
}

PyValue to_py_value(const Profile::Value& value, const Owner& owner);

}  // namespace profile_bindings
