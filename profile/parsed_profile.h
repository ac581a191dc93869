// The result of a successful parse: the text, the tree and the id tables.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "positions.h"
#include "tree.h"

namespace Profile {

// Non-owning pointers into the tree held by the ParsedProfile; first declaration wins.
struct ObjectIdInfo {
  std::unordered_map<std::string, const ObjectNode*> objects;
  std::unordered_map<std::string, const AttributeNode*> values;
};

struct ParsedProfile {
  std::string source;
  std::shared_ptr<ObjectNode> root;
  ObjectIdInfo id_info;
  LineIndex lines;  // of `source`
};

}  // namespace Profile
