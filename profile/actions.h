// The rule actions that build the syntax tree, one typed function per rule. The parser
// generated from the grammar calls them directly; the interpreted grammar calls them through
// peg::typed_action (attach_actions).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "../peg/peg.h"
#include "../peg/typed.h"
#include "arena.h"
#include "arithmetic.h"
#include "tree.h"

namespace Profile {

// What every action of one parse shares: the arena the tree is built in, while an expression
// is evaluated the table its names are looked up in, and counts for the id tables.
struct ParseContext {
  Arena* arena = nullptr;
  const ValueTable* values = nullptr;
  // Objects made, with an id, and of class "Value": what the id tables will hold at most.
  size_t objects_with_id = 0;
  size_t value_objects = 0;
  // Float literals whose exponent is written with a point, which the reading drops: in the
  // order met, a literal twice when a parser matched it again.
  std::vector<SourceInfo> exponent_fractions = {};
  // Float literals outside what a double holds exactly in range (too large, too small, or
  // subnormal), in the same way.
  std::vector<SourceInfo> floats_out_of_range = {};
  // The attributes made for objects not yet closed: an object copies its own into the arena,
  // one after another, when it closes. Attributes of matches that were given up stay behind
  // (an object takes its own by index), and go with the parse.
  std::vector<AttributeNode> open_attributes = {};
  // The links of the arithmetic being parsed (see Expression::Symbolic).
  std::vector<Expression::Link> links = {};
};

namespace detail {

// A placeholder and the literal text after it, while a template string is parsed.
struct Placeholder {
  ReferenceNode* reference;
  std::string_view text;
};

// An object's class name and id (empty without), until the whole object has matched.
struct Head {
  std::string_view classname;
  std::string_view id;
};

// What the Integer action yields for a literal outside the signed 64-bit range. The Integer
// rule also matches inside float forms, so only an Operand that really uses the literal as an
// integer turns this into an error.
struct IntegerOutOfRange {
  uint64_t offset;  // of the literal, from the start of the parsed text
};

// Thrown by the Operand action for an integer literal out of range; the parse entry turns it
// into its ProfileError.
struct IntegerLiteralOutOfRange {
  uint64_t offset;
};

// An attribute's value and where it starts, until the attribute has matched.
struct AttributeValue {
  Value value;
  uint32_t offset;
};

// An attribute made and kept in ParseContext::open_attributes until its object closes.
struct OpenAttribute {
  size_t index;
};

}  // namespace detail

// The value one rule match hands to the rule that contains it.
using SemanticValue = std::variant<std::monostate, std::string_view, bool, int64_t, double,
                                   Expression::Op, detail::IntegerOutOfRange, Expression, Value,
                                   KeyVal, detail::Placeholder, detail::Head, DocString,
                                   ObjectNode*, detail::AttributeValue, detail::OpenAttribute,
                                   ReferenceNode*, StringExpressionNode*, ListNode*, DictNode*>;

struct TreeActions {
  using value_type = SemanticValue;
  using context_type = ParseContext;
  using Values = std::span<SemanticValue>;
  using Match = peg::Match;

  static SemanticValue on_Identifier(ParseContext&, const Match&, Values);
  static SemanticValue on_SCHAR(ParseContext&, const Match&, Values);
  static SemanticValue on_Comment(ParseContext&, const Match&, Values);
  static SemanticValue on_Reference(ParseContext&, const Match&, Values);
  static SemanticValue on_Boolean(ParseContext&, const Match&, Values);
  static SemanticValue on_String(ParseContext&, const Match&, Values);
  static SemanticValue on_DocString(ParseContext&, const Match&, Values);
  static SemanticValue on_TemplateReference(ParseContext&, const Match&, Values);
  static SemanticValue on_TemplateString(ParseContext&, const Match&, Values);
  static SemanticValue on_StringExpr(ParseContext&, const Match&, Values);
  static SemanticValue on_Integer(ParseContext&, const Match&, Values);
  static SemanticValue on_Float(ParseContext&, const Match&, Values);
  static SemanticValue on_List(ParseContext&, const Match&, Values);
  static SemanticValue on_KeyVal(ParseContext&, const Match&, Values);
  static SemanticValue on_Dict(ParseContext&, const Match&, Values);
  static SemanticValue on_Value(ParseContext&, const Match&, Values);
  static SemanticValue on_Sign(ParseContext&, const Match&, Values);
  static SemanticValue on_MulOp(ParseContext&, const Match&, Values);
  static SemanticValue on_SumOp(ParseContext&, const Match&, Values);
  static SemanticValue on_Operand(ParseContext&, const Match&, Values);
  static SemanticValue on_Factor(ParseContext&, const Match&, Values);
  static SemanticValue on_Product(ParseContext&, const Match&, Values);
  static SemanticValue on_Sum(ParseContext&, const Match&, Values);
  static SemanticValue on_Expr(ParseContext&, const Match&, Values);
  static SemanticValue on_AttrValue(ParseContext&, const Match&, Values);
  static SemanticValue on_Attribute(ParseContext&, const Match&, Values);
  static SemanticValue on_ObjectItem(ParseContext&, const Match&, Values);
  static SemanticValue on_ClassName(ParseContext&, const Match&, Values);
  static SemanticValue on_ObjectHead(ParseContext&, const Match&, Values);
  static SemanticValue on_Object(ParseContext&, const Match&, Values);
  static SemanticValue on_Document(ParseContext&, const Match&, Values);

  // Every action builds its result from its values alone, in the arena; besides it there are
  // an exception (an integer literal out of range), which ends the parse, and the context's
  // counts and notes, which a match made again or dropped leaves harmless (the parse sorts the
  // notes and drops repeats).
  static constexpr bool effect_free = true;
  // Rules whose actions only compute a value from their match (no node is made): a parser may
  // reuse such a match at the same position (Identifier is matched again by Attribute after a
  // failed Object, Integer several times inside Float), or match it without its action where
  // what follows fails (an object head without a brace after it).
  static constexpr std::string_view pure_rules[] = {
      "Identifier", "SCHAR", "Comment", "Boolean",   "Integer",   "Float",
      "Sign",       "MulOp", "SumOp",   "ClassName", "ObjectHead"};
  // Rules whose actions, given exactly one value, hand it on unchanged and do nothing else (a
  // number is a Sum of one Product of one Factor); Value only after a string or arithmetic.
  static constexpr peg::PassThrough pass_through_rules[] = {{"Factor"},
                                                            {"Product"},
                                                            {"Sum"},
                                                            {"ObjectItem"},
                                                            {"String"},
                                                            {"Document"},
                                                            {"Value", 1u << 3 | 1u << 5}};
  // Rules whose actions read only their match (text, capture, alternative), never the values
  // of the rules inside: a parser may match those without making the values.
  static constexpr std::string_view match_only_rules[] = {
      "Identifier", "SCHAR", "Comment", "Boolean", "Integer",
      "Float",      "Sign",  "MulOp",   "SumOp",   "ClassName"};
};

namespace detail {

// The text a match of a rule that yields one (Identifier, SCHAR, Comment...) handed on.
inline std::string_view text(const SemanticValue& value) {
  return std::get<std::string_view>(value);
}

}  // namespace detail

// The actions that hand on a text or a value, written here so the parser can inline them.

inline SemanticValue TreeActions::on_Identifier(ParseContext&, const Match& m, Values) {
  return m.token;
}

inline SemanticValue TreeActions::on_SCHAR(ParseContext&, const Match& m, Values) {
  return m.token;
}

inline SemanticValue TreeActions::on_Comment(ParseContext&, const Match& m, Values) {
  return m.token;
}

inline SemanticValue TreeActions::on_Boolean(ParseContext&, const Match& m, Values) {
  return m.choice == 1;
}

inline SemanticValue TreeActions::on_String(ParseContext&, const Match&, Values vs) {
  return std::move(vs[0]);
}

inline SemanticValue TreeActions::on_StringExpr(ParseContext&, const Match& m, Values vs) {
  if (m.choice == 0) return Value{std::get<StringExpressionNode*>(vs[0])};
  return Value{detail::text(vs[0])};
}

// The literal's text: Integer is matched inside every float form too, and only Operand reads
// it as a number.
inline SemanticValue TreeActions::on_Integer(ParseContext&, const Match& m, Values) {
  return m.token;
}

inline SemanticValue TreeActions::on_KeyVal(ParseContext&, const Match&, Values vs) {
  return KeyVal{detail::text(vs[0]), std::get<Value>(vs[1])};
}

inline SemanticValue TreeActions::on_Value(ParseContext&, const Match& m, Values vs) {
  switch (m.choice) {
    case 0:
      return Value{std::get<ObjectNode*>(vs[0])};
    case 1:
      return Value{std::get<DictNode*>(vs[0])};
    case 2:
      return Value{std::get<ListNode*>(vs[0])};
    case 4:
      return Value{std::get<bool>(vs[0])};
    default:  // StringExpr and Expr already give a Value
      return std::move(vs[0]);
  }
}

// An object item is the node itself: the type the value holds tells the two kinds apart.
inline SemanticValue TreeActions::on_ObjectItem(ParseContext&, const Match&, Values vs) {
  return std::move(vs[0]);
}

inline SemanticValue TreeActions::on_ClassName(ParseContext&, const Match& m, Values) {
  return m.sv;
}

inline SemanticValue TreeActions::on_ObjectHead(ParseContext&, const Match&, Values vs) {
  return detail::Head{detail::text(vs[0]),
                      vs.size() > 1 ? detail::text(vs[1]) : std::string_view{}};
}

inline SemanticValue TreeActions::on_Document(ParseContext&, const Match&, Values vs) {
  return std::move(vs[0]);
}

inline SemanticValue TreeActions::on_TemplateReference(ParseContext&, const Match&, Values vs) {
  return detail::Placeholder{std::get<ReferenceNode*>(vs[0]), detail::text(vs[1])};
}

// Operators: the byte that names them is their value.
inline SemanticValue TreeActions::on_Sign(ParseContext&, const Match& m, Values) {
  return static_cast<Expression::Op>(m.sv.front());
}

inline SemanticValue TreeActions::on_MulOp(ParseContext&, const Match& m, Values) {
  return static_cast<Expression::Op>(m.sv.front());
}

inline SemanticValue TreeActions::on_SumOp(ParseContext&, const Match& m, Values) {
  return static_cast<Expression::Op>(m.sv.front());
}

// Attaches every action of TreeActions to its rule of the interpreted `parser`.
void attach_actions(peg::parser& parser);

namespace detail {

// The span of a rule's match, as an offset from the start of the parsed text.
inline SourceInfo span_of(const peg::Match& m) {
  return {static_cast<uint64_t>(m.sv.data() - m.ss), m.sv.size()};
}

// Number literals: the token as written, an optional sign first.
SemanticValue integer_literal(std::string_view token, uint64_t offset);
double float_literal(std::string_view token);
// The value and how many characters of the token gave it: fewer than all only when the
// exponent is written with a point (`1e2.5` reads as 1e2).
struct FloatRead {
  double value;
  size_t length;
  bool out_of_range = false;  // read by extraction: past the largest double, or near zero
};
FloatRead read_float_literal(std::string_view token);

}  // namespace detail

// An attribute's value keeps where it starts: the attribute is made when it has matched.
inline SemanticValue TreeActions::on_AttrValue(ParseContext&, const Match& m, Values vs) {
  return detail::AttributeValue{std::get<Value>(vs[0]), detail::span_of(m).offset};
}

}  // namespace Profile
