// Parse speed, the memory a parsed tree holds, and how fast many repeated ids fail.
//
//   parse_bench [profile-file]
//   parse_bench --parses N profile-file
//
// Without a file the deterministic generated profile is used: about 1 MB for the speed, about
// 10 MB for the memory the tree holds. With a file, both figures are taken on that file.
// `--parses N` only parses the file N times, for instruction counts: under
// `valgrind --tool=callgrind`, the counts of N = 3 and N = 1, their difference halved and
// divided by the size, are the instructions per byte of one parse. A text that fails is parsed
// the same way, its error report included, so a failing parse can be set against a clean one.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "alloc_count.h"
#include "profile/diagnostics.h"
#include "profile/grammar.h"
#include "profile/parse.h"
#include "read_file.h"
#include "timing.h"

namespace {

void bench_speed(const std::string& text) {
  const Times t = time_runs([&] { Profile::parse(text); });
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("parse %.2f MB: best %.1f MB/s, median %.1f MB/s (%zu runs)\n", mb, mb / t.best,
              mb / t.median, t.runs);
}

// Arena bytes of a tree by record type: each record and the arrays it owns (texts are views
// into the source and cost nothing).
class TreeBytes {
 public:
  void object(const Profile::ObjectNode& o) {
    // Attributes are kept in place: each is counted as its own record.
    add("ObjectNode", sizeof o + array(o.children()), 1);
    if (o.docstring() != &Profile::kNoDocString)
      add("DocString", sizeof *o.docstring() + array(o.docstring()->lines), 1);
    for (const auto* child : o.children()) object(*child);
    for (const auto* a : o.attributes()) {
      add("AttributeNode", sizeof *a, 1);
      value(a->value);
    }
  }

  void print(double source) const {
    for (const auto& [type, tally] : tallies_) {
      std::printf("  %-22s %8lld records %7.1f MB %5.2f x %6.1f bytes each\n", type.c_str(),
                  static_cast<long long>(tally.records), static_cast<double>(tally.bytes) / 1e6,
                  static_cast<double>(tally.bytes) / source,
                  static_cast<double>(tally.bytes) / static_cast<double>(tally.records));
    }
  }

 private:
  struct Tally {
    int64_t records = 0;
    int64_t bytes = 0;
  };
  std::map<std::string, Tally> tallies_;

  void add(const char* type, size_t bytes, int64_t records = 0) {
    Tally& t = tallies_[type];
    t.bytes += static_cast<int64_t>(bytes);
    t.records += records;
  }

  template <typename T>
  static size_t array(const Profile::Items<T>& items) {
    return items.size() * sizeof(T);
  }

  void value(const Profile::Value& v) {
    using namespace Profile;
    if (const auto o = get_if<ObjectNode*>(&v)) {
      object(**o);
    } else if (const auto r = get_if<ReferenceNode*>(&v)) {
      add("ReferenceNode", sizeof **r, 1);
    } else if (const auto n = get_if<NumericExpressionNode*>(&v)) {
      add("NumericExpressionNode", sizeof **n + array((*n)->references()), 1);
      add("ReferenceNode", sizeof(ReferenceNode) * (*n)->references().size(),
          static_cast<int64_t>((*n)->references().size()));
    } else if (const auto t = get_if<StringExpressionNode*>(&v)) {
      const size_t references = (*t)->fragments().size() / 2;
      add("StringExpressionNode",
          sizeof **t + (references + 1) * sizeof(Text) + references * sizeof(ReferenceNode*), 1);
      for (const Fragment& f : (*t)->fragments()) {
        if (std::holds_alternative<ReferenceNode*>(f))
          add("ReferenceNode", sizeof(ReferenceNode), 1);
      }
    } else if (const auto l = get_if<ListNode*>(&v)) {
      add("ListNode", sizeof **l + array((*l)->items()), 1);
      for (const Value& item : (*l)->items()) value(item);
    } else if (const auto d = get_if<DictNode*>(&v)) {
      add("DictNode", sizeof **d + array((*d)->items()), 1);
      for (const KeyVal& kv : (*d)->items()) value(kv.value);
    }
  }
};

// Heap bytes as the allocator hands them out (malloc_usable_size), without its own 8-byte
// header per block.
void bench_memory(std::string text) {
  text.shrink_to_fit();  // as a text handed over from Python is
  const double source = static_cast<double>(text.size());
  const int64_t bytes_before = live_bytes - static_cast<int64_t>(malloc_usable_size(text.data()));
  const int64_t blocks_before = live_blocks - 1;
  Profile::ParsedProfile p = Profile::parse(std::move(text));
  // Big arena blocks come straight from the system, not through the counted heap.
  const int64_t heap = live_bytes - bytes_before;
  const auto mapped = static_cast<int64_t>(p.storage->arena.mapped());
  const int64_t everything = heap + mapped;
  const int64_t blocks = live_blocks - blocks_before;
  const auto arena = static_cast<int64_t>(p.storage->arena.capacity());
  {
    Profile::ObjectIdInfo tables = std::move(p.id_info);
    p.id_info = {};
  }
  const int64_t tables = heap - (live_bytes - bytes_before);
  std::printf("a %.2f MB profile holds %.1f MB in %lld blocks: %.2f x the source\n", source / 1e6,
              static_cast<double>(everything) / 1e6, static_cast<long long>(blocks),
              static_cast<double>(everything) / source);
  std::printf("  arena %.1f MB (%.2f x), id tables %.1f MB (%.2f x), source and the rest %.2f x\n",
              static_cast<double>(arena) / 1e6, static_cast<double>(arena) / source,
              static_cast<double>(tables) / 1e6, static_cast<double>(tables) / source,
              static_cast<double>(everything - arena - tables) / source);
  std::printf("tree by record type (records with the arrays they own):\n");
  TreeBytes by_type;
  by_type.object(*p.root);
  by_type.print(source);
}

void bench_repeated_ids() {
  const size_t count = 100000;
  std::string text = "A {\n";
  for (size_t i = 0; i < count; ++i) text += "  B same { x: 1 }\n";
  text += "}\n";
  auto start = std::chrono::steady_clock::now();
  size_t lines = 0;
  try {
    Profile::parse(text);
  } catch (const Profile::ProfileError& e) {
    lines = e.errors.size();
  }
  std::printf("%zu repeated ids (%.2f MB): failed in %.3f s with %zu lines\n", count,
              static_cast<double>(text.size()) / 1e6, seconds_since(start), lines);
}

}  // namespace

int main(int argc, char** argv) {
  Profile::default_parser_instance();  // the grammar is not part of any figure
  if (argc == 4 && std::string(argv[1]) == "--parses") {
    const std::string text = read_file(argv[3]);
    for (long i = std::atol(argv[2]); i > 0; --i) {
      try {
        Profile::parse(text);
      } catch (const Profile::ProfileError&) {
      }
    }
    return 0;
  }
  if (argc > 1) {
    std::string text = read_file(argv[1]);
    bench_speed(text);
    bench_memory(std::move(text));
  } else {
    bench_speed(generate_profile(1000000));
    bench_memory(generate_profile(10000000));
  }
  bench_repeated_ids();
}
