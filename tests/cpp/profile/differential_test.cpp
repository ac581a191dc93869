// The compiled parser against the interpreted grammar with the same actions: for every text,
// the same tree (every node, span and docstring line) and the same id tables, or the same
// ProfileError, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "profile/diagnostics.h"
#include "profile/json_writer.h"
#include "profile/parse.h"
#include "tree_access.h"

namespace Profile {
namespace {

// What a parse gives, as text: the tree with every span and the id tables, or the error.
std::string outcome(ParsedProfile (*run)(std::string), const std::string& text) {
  try {
    const ParsedProfile p = run(text);
    std::string s = testing::describe(*p.root);
    std::vector<std::string> ids;
    for (const auto& [id, object] : p.id_info.objects) {
      ids.push_back(std::string(id) + "@" + std::to_string(object->source_info.offset));
    }
    for (const auto& [id, attribute] : p.id_info.values) {
      ids.push_back("value " + std::string(id) + "@" +
                    std::to_string(attribute->source_info.offset));
    }
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) s.append(" ").append(id);
    return s + "\n" + to_json_ast(p, false);
  } catch (const ProfileError& e) {
    return std::string("error: ") + e.what();
  }
}

void expect_same(const std::string& text) {
  EXPECT_EQ(outcome(parse, text), outcome(parse_interpreted, text)) << "text:\n" << text;
}

using profile_test::corpus;

TEST(Differential, CorpusFiles) {
  const std::vector<std::string> texts = corpus();
  ASSERT_FALSE(texts.empty());
  for (const std::string& text : texts) expect_same(text);
}

TEST(Differential, ErrorsAndEdges) {
  for (const std::string& text : profile_test::edge_texts()) expect_same(text);
}

TEST(Differential, NestingAroundTheLimit) {
  for (int depth : {50, 150, 250, 299, 300, 301, 400, 2000}) {
    expect_same("A { x: " + std::string(depth, '[') + std::string(depth, ']') + " }");
    expect_same("A { x: " + std::string(depth, '(') + "1" + std::string(depth, ')') + " }");
    std::string objects = "A {";
    for (int i = 0; i < depth; ++i) objects += " B {";
    objects += std::string(depth + 1, '}');
    expect_same(objects);
  }
}

// Deterministic mutants of the corpus: bytes deleted, inserted, duplicated and swapped.
TEST(Differential, Mutants) {
  const std::vector<std::string> texts = corpus();
  const std::string alphabet = "{}[]()\":,#/\n\r\t $.-+*eE0123456789abxyzValue";
  std::mt19937_64 random(20261215);
  for (int round = 0; round < 3000; ++round) {
    std::string text = texts[random() % texts.size()];
    if (text.size() > 600) text = text.substr(random() % (text.size() - 500), 500);
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          text.erase(at, 1 + random() % 3);
          break;
        case 1:
          text.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        case 2:
          text.insert(at, text.substr(at, 1 + random() % 8));
          break;
        default:
          std::swap(text[at], text[random() % text.size()]);
          break;
      }
    }
    expect_same(text);
  }
}

}  // namespace
}  // namespace Profile
