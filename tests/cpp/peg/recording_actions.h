// Actions that write every rule match out as text, to compare a generated parser with the
// interpreter running the same actions: "Rule#choice<token>@offset+length(values...)".
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "peg/typed.h"

namespace peg_test {

struct RecordingContext {
  // An action whose match is exactly this text throws instead (when not empty).
  std::string refuse;
  // Each match is written as the 8 bytes of a hash of its text below, with the matches inside
  // it as their hashes: a record no longer holds all those inside it, whose copies made the
  // cost grow with the length of the text times its nesting depth, and fits in the string
  // itself. Different records differ but for a chance of 2^-64; a difference found this way
  // is shown by a run without it.
  bool hashed = false;
};

struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every field of a match, each of a known length, taken eight bytes at a time, each step
// mixed as SplitMix64 mixes.
inline std::string hashed_record(const char* rule, const peg::Match& m,
                                 std::span<std::string> values) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  const auto number = [&h](uint64_t n) {
    h ^= n;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    h ^= h >> 31;
  };
  const auto text = [&number](std::string_view piece) {
    number(piece.size());
    for (size_t at = 0; at < piece.size(); at += 8) {
      uint64_t word = 0;
      std::memcpy(&word, piece.data() + at, std::min<size_t>(8, piece.size() - at));
      number(word);
    }
  };
  text(rule);
  number(m.choice);
  text(m.token);
  number(static_cast<uint64_t>(m.sv.data() - m.ss));
  number(m.sv.size());
  number(values.size());
  for (const std::string& v : values) text(v);
  return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

inline std::string record(const char* rule, RecordingContext& context, const peg::Match& m,
                          std::span<std::string> values) {
  if (!context.refuse.empty() && m.sv == context.refuse)
    throw Refused(std::string(rule) + " refuses '" + context.refuse + "'");
  if (context.hashed) return hashed_record(rule, m, values);
  const std::string choice = std::to_string(m.choice);
  const std::string offset = std::to_string(m.sv.data() - m.ss);
  const std::string length = std::to_string(m.sv.size());
  // Sized once: the records of the matches inside hold theirs, so growing by appends copied
  // each record several times over.
  size_t size = std::char_traits<char>::length(rule) + choice.size() + m.token.size() +
                offset.size() + length.size() + 6 + values.size();
  for (const std::string& v : values) size += v.size();
  std::string s;
  s.reserve(size);
  s.append(rule).append("#").append(choice);
  s.append("<").append(m.token).append(">");
  s.append("@").append(offset);
  s.append("+").append(length).append("(");
  for (size_t i = 0; i < values.size(); ++i) s.append(i ? "," : "").append(values[i]);
  return s.append(")");
}

#define PEG_TEST_RECORD(R)                                                      \
  static std::string on_##R(peg_test::RecordingContext& c, const peg::Match& m, \
                            std::span<std::string> v) {                         \
    return peg_test::record(#R, c, m, v);                                       \
  }

// Recording actions on every rule named with one capital letter.
struct LetterActions {
  using value_type = std::string;
  using context_type = RecordingContext;
  static constexpr bool effect_free = true;
  PEG_TEST_RECORD(A)
  PEG_TEST_RECORD(B)
  PEG_TEST_RECORD(C)
  PEG_TEST_RECORD(D)
  PEG_TEST_RECORD(E)
  PEG_TEST_RECORD(F)
  PEG_TEST_RECORD(G)
  PEG_TEST_RECORD(H)
  PEG_TEST_RECORD(I)
  PEG_TEST_RECORD(J)
  PEG_TEST_RECORD(K)
  PEG_TEST_RECORD(L)
  PEG_TEST_RECORD(M)
  PEG_TEST_RECORD(N)
  PEG_TEST_RECORD(O)
  PEG_TEST_RECORD(P)
  PEG_TEST_RECORD(Q)
  PEG_TEST_RECORD(R)
  PEG_TEST_RECORD(S)
  PEG_TEST_RECORD(T)
  PEG_TEST_RECORD(U)
  PEG_TEST_RECORD(V)
  PEG_TEST_RECORD(W)
  PEG_TEST_RECORD(X)
  PEG_TEST_RECORD(Y)
  PEG_TEST_RECORD(Z)
};

// Recording actions on every rule of the profile grammar, the ignored ones included.
struct ProfileRecording {
  using value_type = std::string;
  using context_type = RecordingContext;
  static constexpr bool effect_free = true;
  PEG_TEST_RECORD(Document)
  PEG_TEST_RECORD(EndOfLine)
  PEG_TEST_RECORD(EndOfFile)
  PEG_TEST_RECORD(Comment)
  PEG_TEST_RECORD(Whitespace)
  PEG_TEST_RECORD(S)
  PEG_TEST_RECORD(SCHAR)
  PEG_TEST_RECORD(DocString)
  PEG_TEST_RECORD(Identifier)
  PEG_TEST_RECORD(Reference)
  PEG_TEST_RECORD(String)
  PEG_TEST_RECORD(Boolean)
  PEG_TEST_RECORD(Unsigned)
  PEG_TEST_RECORD(Sign)
  PEG_TEST_RECORD(Integer)
  PEG_TEST_RECORD(FloatDot)
  PEG_TEST_RECORD(FloatExp)
  PEG_TEST_RECORD(Float)
  PEG_TEST_RECORD(TemplateReference)
  PEG_TEST_RECORD(TemplateString)
  PEG_TEST_RECORD(StringExpr)
  PEG_TEST_RECORD(MulOp)
  PEG_TEST_RECORD(SumOp)
  PEG_TEST_RECORD(Operand)
  PEG_TEST_RECORD(Factor)
  PEG_TEST_RECORD(Product)
  PEG_TEST_RECORD(Sum)
  PEG_TEST_RECORD(Expr)
  PEG_TEST_RECORD(List)
  PEG_TEST_RECORD(KeyVal)
  PEG_TEST_RECORD(Dict)
  PEG_TEST_RECORD(Value)
  PEG_TEST_RECORD(ClassName)
  PEG_TEST_RECORD(AttrValue)
  PEG_TEST_RECORD(Attribute)
  PEG_TEST_RECORD(ObjectHead)
  PEG_TEST_RECORD(ObjectItem)
  PEG_TEST_RECORD(Object)
  PEG_TEST_RECORD(missing_id)
  PEG_TEST_RECORD(missing_braces)
  PEG_TEST_RECORD(missing_set_braces)
  PEG_TEST_RECORD(missing_par)
};

// Actions that build nothing: the matcher alone.
struct NoOpActions {
  struct value_type {};
  struct context_type {};
};

}  // namespace peg_test
