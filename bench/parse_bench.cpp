// Parse speed, the memory a parsed tree holds, and how fast many repeated ids fail.
//
//   parse_bench [profile-file]
//
// Without a file the deterministic generated profile is used: about 1 MB for the speed, about
// 10 MB for the memory the tree holds. With a file, both figures are taken on that file.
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

#include "profile/diagnostics.h"
#include "profile/grammar.h"
#include "profile/parse.h"

// GCC 12 reports a false -Wrestrict inside std::string concatenation in the generator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "profile_generator.h"
#pragma GCC diagnostic pop

#include "alloc_count.h"
#include "read_file.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void bench_speed(const std::string& text) {
  // Warm up, then take the best and the median of several runs.
  Profile::parse(text);
  std::vector<double> times;
  auto all = std::chrono::steady_clock::now();
  while (times.size() < 5 || (seconds_since(all) < 2.0 && times.size() < 50)) {
    auto start = std::chrono::steady_clock::now();
    Profile::ParsedProfile p = Profile::parse(text);
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("parse %.2f MB: best %.1f MB/s, median %.1f MB/s (%zu runs)\n", mb,
              mb / times.front(), mb / times[times.size() / 2], times.size());
}

// Heap bytes of a tree by record type: each node's shared block (node and control block) plus
// the vectors and strings it owns.
class TreeBytes {
 public:
  void object(const Profile::ObjectNode& o) {
    add("ObjectNode", block<Profile::ObjectNode>(), 1);
    add("ObjectNode", text(o.classname) + text(o.id) + vector(o.children) + vector(o.attributes));
    add("DocString", vector(o.docstring.lines), o.docstring.lines.empty() ? 0 : 1);
    for (const std::string& line : o.docstring.lines) add("DocString", text(line));
    for (const auto& child : o.children) object(*child);
    for (const auto& a : o.attributes) {
      add("AttributeNode", block<Profile::AttributeNode>() + text(a->name), 1);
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

  void add(const char* type, int64_t bytes, int64_t records = 0) {
    Tally& t = tallies_[type];
    t.bytes += bytes;
    t.records += records;
  }

  // Usable bytes of one make_shared block of T, as the allocation counter sees it.
  template <typename T>
  static int64_t block() {
    static const int64_t bytes = [] {
      const int64_t before = live_bytes;
      auto probe = std::make_shared<T>();
      return live_bytes - before;
    }();
    return bytes;
  }

  static int64_t text(const std::string& s) {
    static const size_t inline_capacity = std::string().capacity();
    return s.capacity() > inline_capacity
               ? static_cast<int64_t>(malloc_usable_size(const_cast<char*>(s.data())))
               : 0;
  }

  template <typename V>
  static int64_t vector(const V& v) {
    return v.capacity() ? static_cast<int64_t>(malloc_usable_size(
                              const_cast<void*>(static_cast<const void*>(v.data()))))
                        : 0;
  }

  void reference(const Profile::ReferenceNode& r) {
    add("ReferenceNode", block<Profile::ReferenceNode>() + text(r.reference), 1);
  }

  void value(const Profile::Value& v) {
    using namespace Profile;
    if (const auto* o = std::get_if<std::shared_ptr<ObjectNode>>(&v)) {
      object(**o);
    } else if (const auto* r = std::get_if<std::shared_ptr<ReferenceNode>>(&v)) {
      reference(**r);
    } else if (const auto* n = std::get_if<std::shared_ptr<NumericExpressionNode>>(&v)) {
      add("NumericExpressionNode",
          block<NumericExpressionNode>() + text((*n)->value) + vector((*n)->references), 1);
      for (const auto& r : (*n)->references) reference(*r);
    } else if (const auto* t = std::get_if<std::shared_ptr<StringExpressionNode>>(&v)) {
      int64_t bytes = block<StringExpressionNode>() + vector((*t)->fragments);
      for (const Fragment& f : (*t)->fragments) {
        if (const auto* s = std::get_if<std::string>(&f)) bytes += text(*s);
      }
      add("StringExpressionNode", bytes, 1);
      for (const Fragment& f : (*t)->fragments) {
        if (const auto* r = std::get_if<std::shared_ptr<ReferenceNode>>(&f)) reference(**r);
      }
    } else if (const auto* l = std::get_if<std::shared_ptr<ListNode>>(&v)) {
      add("ListNode", block<ListNode>() + vector((*l)->items), 1);
      for (const Value& item : (*l)->items) value(item);
    } else if (const auto* d = std::get_if<std::shared_ptr<DictNode>>(&v)) {
      add("DictNode", block<DictNode>() + vector((*d)->items), 1);
      for (const KeyVal& kv : (*d)->items) {
        add("DictNode", text(kv.key));
        value(kv.value);
      }
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      add("string value", text(*s), 1);
    }
  }
};

// Heap bytes as the allocator hands them out (malloc_usable_size), without its own 8-byte
// header per block.
void bench_memory(std::string text) {
  const double source = static_cast<double>(text.size());
  const int64_t bytes_before = live_bytes - static_cast<int64_t>(malloc_usable_size(text.data()));
  const int64_t blocks_before = live_blocks - 1;
  Profile::ParsedProfile p = Profile::parse(std::move(text));
  const int64_t with_source = live_bytes - bytes_before;
  const int64_t source_bytes = static_cast<int64_t>(malloc_usable_size(p.source.data()));
  const int64_t blocks = live_blocks - blocks_before - 1;
  {
    Profile::ObjectIdInfo tables = std::move(p.id_info);
    p.id_info = {};
  }
  const int64_t tree = live_bytes - bytes_before - source_bytes;
  const int64_t tables = with_source - source_bytes - tree;
  std::printf("tree of a %.2f MB profile: %.1f MB in %lld blocks, %.2f x the source\n",
              source / 1e6, static_cast<double>(tree) / 1e6, static_cast<long long>(blocks),
              static_cast<double>(tree) / source);
  std::printf("id tables: %.1f MB (%.2f x); tree, tables and source: %.2f x\n",
              static_cast<double>(tables) / 1e6, static_cast<double>(tables) / source,
              static_cast<double>(with_source) / source);
  std::printf("tree by record type (node blocks with the vectors and strings they own):\n");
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
