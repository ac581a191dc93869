#include "problem_help.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "suggestions.h"

namespace Profile {

namespace {

// Longer names get no suggestion: comparing long names costs about the square of their length.
constexpr size_t kMaxSuggestedLength = 64;

// The pieces one after another, the text allocated once.
std::string concat(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string out;
  out.reserve(size);
  for (std::string_view piece : pieces) out += piece;
  return out;
}

std::string_view article(std::string_view word) {
  const char first = word.empty() ? 'a' : static_cast<char>(word[0] | 0x20);
  return std::string_view("aeiou").find(first) != std::string_view::npos ? "an" : "a";
}

ProblemHelp help(std::string summary, std::string hint = {},
                 std::optional<RelatedPlace> related = {}) {
  return {std::move(summary), std::move(hint), std::move(related)};
}

// Help that points at a problem's related place, when it has one: the hint made with where it
// is.
ProblemHelp pointing(const ParsedProfile& profile, const Problem& p, std::string summary,
                     std::string_view hint_before, std::string_view hint_after,
                     std::string_view note) {
  if (!p.related) return help(std::move(summary));
  const std::string name = quoted(p.name);
  return help(std::move(summary),
              concat({name, hint_before, position_text(profile, p.related->offset), hint_after}),
              RelatedPlace{*p.related, concat({name, note})});
}

// The help made for each kind of problem of a name, once: (code, name, a flag or the offset of
// the related place), kept in `helps`. Problems of other codes are helped by their message
// alone, each its own.
class HelpCache {
 public:
  HelpCache(std::vector<ProblemHelp>& helps, std::initializer_list<std::string_view> codes)
      : helps_(helps), codes_(codes) {}

  void reserve(size_t problems) {
    helps_.reserve(problems);
    made_.reserve(problems);
  }

  // The index of the help on `p` in `helps`, made by `make` when there is none yet.
  template <typename Make>
  uint32_t get(const Problem& p, uint64_t detail, Make make) {
    if (std::find(codes_.begin(), codes_.end(), p.code) == codes_.end())
      return add(help(p.message));
    const auto [found, added] = made_.try_emplace(Key{p.code, p.name, detail}, 0);
    if (added) found->second = add(make());
    return found->second;
  }

 private:
  // The code is a literal and the name a view into the profile, which outlive the cache.
  using Key = std::tuple<std::string_view, std::string_view, uint64_t>;
  struct KeyHash {
    size_t operator()(const Key& key) const {
      const auto& [code, name, detail] = key;
      return std::hash<std::string_view>()(name) ^ std::hash<std::string_view>()(code) * 31 ^
             std::hash<uint64_t>()(detail) * 131;
    }
  };
  uint32_t add(ProblemHelp made) {
    helps_.push_back(std::move(made));
    return static_cast<uint32_t>(helps_.size() - 1);
  }

  std::vector<ProblemHelp>& helps_;
  std::vector<std::string_view> codes_;
  std::unordered_map<Key, uint32_t, KeyHash> made_;
};

// What a name that does not resolve may have meant, from tables built when first needed.
class NameHints {
 public:
  NameHints(const ParsedProfile& profile, const std::vector<AllowedName>& allowed)
      : profile_(profile), allowed_(allowed), ids_(declared_ids(profile)) {
    by_id_.reserve(ids_.size());
    for (size_t i = 0; i < ids_.size(); ++i) by_id_.emplace(ids_[i].id, i);
  }

  // Reads as `words` when lowered: names are ASCII.
  static bool lowered_is(std::string_view name, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
      if (word.size() == name.size() &&
          std::equal(name.begin(), name.end(), word.begin(), [](char a, char b) {
            return lower_ascii(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
          }))
        return true;
    }
    return false;
  }

  const DeclaredId* declared(std::string_view name) const {
    const auto found = by_id_.find(name);
    return found == by_id_.end() ? nullptr : &ids_[found->second];
  }

  // Help saying `summary` with what `name` may have meant; `values_only` where arithmetic uses
  // it.
  ProblemHelp meant(std::string summary, std::string_view name, bool values_only) {
    if (lowered_is(name, {"true", "false"})) {
      return help(std::move(summary),
                  concat({"booleans are written in lower case: ",
                          name[0] == 't' || name[0] == 'T' ? "true" : "false"}));
    }
    if (lowered_is(name, {"none", "null", "nil"}))
      return help(std::move(summary), "there is no null value: leave the attribute out");
    if (name.size() > kMaxSuggestedLength) return help(std::move(summary));
    // Names are ASCII identifiers: lowered in place, a character each.
    std::array<char32_t, kMaxSuggestedLength> characters;
    for (size_t i = 0; i < name.size(); ++i)
      characters[i] = lower_ascii(static_cast<unsigned char>(name[i]));
    const std::u32string_view lowered(characters.data(), name.size());
    const int limit = std::max<int>(1, static_cast<int>(lowered.size() / 3));
    if (const auto found = closest_name(ids(values_only), lowered, limit)) {
      const DeclaredId& id = ids_[*found];
      const std::string ident = quoted(id.id);
      return help(std::move(summary),
                  concat({"did you mean ", ident, " (", id.classname, " at ",
                          position_text(profile_, id.span.offset), ")?"}),
                  RelatedPlace{id.span, concat({ident, " is declared here"})});
    }
    if (!values_only && !allowed_.empty()) {
      if (const auto other = closest_name(allowed_names(), lowered, limit)) {
        return help(std::move(summary),
                    concat({"did you mean '", allowed_[*other].name, "' (allowed name)?"}));
      }
    }
    return help(std::move(summary));
  }

 private:
  const NameCandidates& ids(bool values_only) {
    std::optional<NameCandidates>& built = values_only ? value_ids_ : all_ids_;
    if (!built) {
      built.emplace();
      for (size_t i = 0; i < ids_.size(); ++i) {
        if (!values_only || ids_[i].is_value) add_candidate(*built, i, ids_[i].id, true);
      }
    }
    return *built;
  }

  const NameCandidates& allowed_names() {
    if (!allowed_ids_) {
      allowed_ids_.emplace();
      for (size_t i = 0; i < allowed_.size(); ++i)
        add_candidate(*allowed_ids_, i, allowed_[i].lowered, false);
    }
    return *allowed_ids_;
  }

  const ParsedProfile& profile_;
  const std::vector<AllowedName>& allowed_;
  std::vector<DeclaredId> ids_;
  std::unordered_map<std::string_view, size_t> by_id_;
  std::optional<NameCandidates> all_ids_, value_ids_, allowed_ids_;
};

ProblemHelp explain_validation(const ParsedProfile& profile, NameHints& hints, const Problem& p,
                               bool merged) {
  const std::string name = quoted(p.name);
  if (p.code == "unresolved-reference")
    return hints.meant(concat({name, " is not defined"}), p.name, merged);
  if (p.code == "reference-in-expression") {
    std::string summary = concat({name, " is no Value, so arithmetic cannot use it"});
    const DeclaredId* id = hints.declared(p.name);
    if (id == nullptr) return hints.meant(std::move(summary), p.name, true);
    return help(std::move(summary),
                concat({name, " is ", article(id->classname), " ", id->classname, " object (at ",
                        position_text(profile, id->span.offset),
                        "), not a Value; arithmetic can only use the ids of Value objects"}),
                RelatedPlace{id->span, concat({name, " is declared here"})});
  }
  if (p.code == "repeated-attribute") {
    return pointing(profile, p, concat({"the attribute ", name, " is given more than once"}),
                    " is first given at ", "", " is first given here");
  }
  return help(p.message);  // not reached: the cache helps other codes by their message
}

ProblemHelp explain_id(const ParsedProfile& profile, const Problem& p) {
  const std::string name = quoted(p.name);
  if (p.code == "repeated-id") {
    return pointing(profile, p, concat({"the id ", name, " is declared more than once"}),
                    " is also declared at ", "; ids name one object each",
                    " is also declared here");
  }
  if (p.code == "value-missing-id") {
    return help("this Value object has no id",
                "a Value object needs an id, the name it is used by: Value name { value: 1 }");
  }
  if (p.code == "missing-value") {
    return help(p.name.empty() ? "this Value object has no value"
                               : concat({"the Value object ", name, " has no value"}),
                "a Value object holds its value in an attribute named 'value'");
  }
  return help(p.message);  // not reached: the cache helps other codes by their message
}

// The offset of a problem's related place, for telling helps apart; past any offset when none.
uint64_t related_offset(const Problem& p) {
  return p.related ? p.related->offset : uint64_t{1} << 32;
}

}  // namespace

ExplainedProblems explain_validation_problems(const ParsedProfile& profile,
                                              std::vector<Problem> problems,
                                              const std::vector<AllowedName>& allowed) {
  struct Kept {
    const Problem* problem;
    std::string message;
    bool merged = false;
  };
  std::vector<Kept> kept;
  kept.reserve(problems.size());
  std::unordered_map<uint32_t, size_t> unresolved_at;  // byte offset -> index in `kept`
  for (const Problem& p : problems) {
    if (p.code == "unresolved-reference") {
      unresolved_at[p.at.offset] = kept.size();
    } else if (p.code == "reference-in-expression") {
      const auto found = unresolved_at.find(p.at.offset);
      if (found != unresolved_at.end()) {
        Kept& first = kept[found->second];
        first.message += "\n" + p.message;
        first.merged = true;
        continue;
      }
    }
    kept.push_back({&p, p.message});
  }
  NameHints hints(profile, allowed);
  ExplainedProblems out;
  HelpCache helps(out.helps,
                  {"unresolved-reference", "reference-in-expression", "repeated-attribute"});
  helps.reserve(kept.size());
  out.problems.reserve(kept.size());
  for (Kept& k : kept) {
    const Problem& p = *k.problem;
    const uint64_t detail = p.code == "repeated-attribute" ? related_offset(p) : k.merged;
    const uint32_t help =
        helps.get(p, detail, [&] { return explain_validation(profile, hints, p, k.merged); });
    out.problems.push_back({p.at, std::move(k.message), help});
  }
  return out;
}

ExplainedProblems explain_id_problems(const ParsedProfile& profile, std::vector<Problem> problems) {
  ExplainedProblems out;
  HelpCache helps(out.helps, {"repeated-id", "value-missing-id", "missing-value"});
  out.problems.reserve(problems.size());
  for (Problem& p : problems) {
    const uint32_t help = helps.get(p, related_offset(p), [&] { return explain_id(profile, p); });
    out.problems.push_back({p.at, std::move(p.message), help});
  }
  return out;
}

}  // namespace Profile
