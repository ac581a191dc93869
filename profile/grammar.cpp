#include "grammar.h"

#include <stdexcept>

#include "actions.h"

namespace Profile {

const char* const profile_grammar = R"GRAMMAR(
Document           <- S? Object S? EndOfFile
~EndOfLine         <- '\r\n' / '\n' / '\r'
~EndOfFile         <- !'.'
Comment            <- ('#' / '//') <(!EndOfLine .)*> &EndOfLine
~Whitespace        <- [ \t]+
~S                 <- (Whitespace / Comment / EndOfLine)+
SCHAR              <- (!'${' !EndOfLine !["].)*
DocString          <- ((Whitespace / EndOfLine)* Comment EndOfLine)+

# Basic types
Identifier         <- [a-zA-Z_][a-zA-Z_0-9]*
Reference          <- Identifier
String             <- '"' SCHAR '"'^missing_par
Boolean            <- 'false' / 'true'
Unsigned           <- [0-9]+
Sign               <- [-+]
Integer            <- Sign? Unsigned
FloatDot           <- (Integer '.' Unsigned?) / (Sign? Unsigned? '.' Unsigned)
FloatExp           <- (FloatDot / Integer) [eE] (FloatDot / Integer)
Float              <- FloatExp / FloatDot

# TemplateString
TemplateReference  <- '${' Whitespace* Reference^missing_id Whitespace* '}'^missing_braces SCHAR
TemplateString     <- '"' SCHAR (TemplateReference)+  '"'^missing_par
StringExpr         <- TemplateString / String

# Expressions (References, Numbers, Operations)
MulOp              <- [*/]
SumOp              <- [-+]
Operand            <- Reference / Float / Integer
Factor             <- Sign? S? Operand / Sign? S? '(' S? Sum S? ')'
Product            <- Factor  (S? MulOp S? Factor )*
Sum                <- Product (S? SumOp S? Product)*
Expr               <- Sum

# Container types
List               <- '[' S? (Value (S? ',' S? Value)* S? ','?)? S? ']'^missing_set_braces
KeyVal             <- (Identifier / String) S? ':' S? Value
Dict               <- '{' S? (KeyVal (S? ',' S? KeyVal)* S? ','?)? S? '}'^missing_set_braces
Value              <- Object / Dict / List / StringExpr / Boolean / Expr

# Object type
ClassName          <- Identifier ('.' Identifier)*
AttrValue          <- Value
Attribute          <- Identifier S? ':' S? AttrValue
ObjectHead         <- ClassName (S Identifier)?
ObjectItem         <- Object / Attribute
Object             <- ObjectHead S? '{' DocString? S? ObjectItem? (S ObjectItem)* S? '}'

missing_id         <- '' { error_message "unexpected %t, missing reference" }
missing_braces     <- '' { error_message "unexpected %t, missing closing braces" }
missing_set_braces <- '' { error_message "unexpected %t, missing closing braces for set" }
missing_par        <- Whitespace* EndOfLine  { error_message "missing closing parentheses" }
)GRAMMAR";

peg::parser create_parser() {
  peg::parser parser(profile_grammar);
  if (!parser) throw std::runtime_error("Failed to load profile grammar");
  attach_actions(parser);
  return parser;
}

const peg::parser& default_parser_instance() {
  // A function-local static is initialised once even when first calls race; if create_parser
  // throws, nothing is stored and the next call tries again.
  static const peg::parser instance = create_parser();
  return instance;
}

}  // namespace Profile
