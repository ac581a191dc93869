// The result of a successful parse: the text, the tree and the id tables.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arena.h"
#include "id_map.h"
#include "positions.h"
#include "tree.h"

namespace Profile {

// An object with an id, keyed by it.
struct ObjectById {
  const ObjectNode* object;
  const Text& key() const { return object->id; }
  const ObjectNode* mapped() const { return object; }
};

// The first attribute of `object` named `value`, or null.
inline const AttributeNode* value_attribute(const ObjectNode& object) {
  return find_attribute(object, "value");
}

// The `value` attribute of a Value object, keyed by the object's id: found again when read
// (a Value object has few attributes), so that an entry keeps one pointer.
struct ValueById {
  const ObjectNode* object;
  const Text& key() const { return object->id; }
  const AttributeNode* mapped() const { return value_attribute(*object); }
};

// Non-owning pointers into the tree held by the ParsedProfile; first declaration wins. Keys
// are views into the source; entries iterate in the order of the walk that declared them.
struct ObjectIdInfo {
  IdMap<ObjectById> objects;
  IdMap<ValueById> values;
};

// The text and the arena the tree lives in, owned together: every view and pointer of the
// tree points into one of the two. Shared by the ParsedProfile and by whoever holds a node
// (the Python node objects), so a node stays valid as long as anyone holds it. The text is
// `source`, or a caller's text that `source_owner` keeps alive and unchanged (a Python
// string, read in place).
struct TreeStorage {
  std::string source;
  std::shared_ptr<const void> source_owner;
  Arena arena;
};

struct ParsedProfile {
  std::shared_ptr<TreeStorage> storage;
  std::string_view source;  // storage->source, or the text storage->source_owner keeps
  ObjectNode* root = nullptr;
  ObjectIdInfo id_info;
  // Of `source`, built when first asked for (see line_index); copies share it.
  std::shared_ptr<LazyLineIndex> lines = std::make_shared<LazyLineIndex>();
  // Float literals whose exponent is written with a point (`1e2.5`), which reads as if the
  // point and what follows it were not there; in source order.
  std::vector<SourceInfo> exponent_fractions = {};
  // Float literals read past the largest double or near zero, where a double may not hold
  // what is written; in source order.
  std::vector<SourceInfo> floats_out_of_range = {};
};

// The line index of the profile's source.
inline const LineIndex& line_index(const ParsedProfile& profile) {
  return profile.lines->get(profile.source);
}

// The positions of both ends of `info` in the profile's source, through its line index.
inline LineRange get_source_range(const ParsedProfile& profile, SourceInfo info) {
  return line_range_at(line_index(profile), profile.source, info.offset,
                       uint64_t{info.offset} + info.length);
}

}  // namespace Profile
