#include "source_printer.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "float_text.h"
#include "output_scope.h"

namespace Profile {

namespace {

void append_integer(std::string& out, int64_t value) {
  // The most negative integer has no literal (the sign is read apart from the digits); this
  // sum folds back to it when the text is parsed.
  if (value == std::numeric_limits<int64_t>::min()) {
    out.append("-9223372036854775807 - 1");
    return;
  }
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}

void append_float(std::string& out, double value) {
  // inf and nan would read back as references; these quotients fold back to the same values.
  if (std::isnan(value)) {
    out.append("0 / 0");
  } else if (std::isinf(value)) {
    out.append(value < 0 ? "-1 / 0" : "1 / 0");
  } else {
    append_float_text(out, value);
  }
}

struct SourcePrinter {
  std::string& output;
  uint64_t depth;
  const OutputLimit* limit = nullptr;  // none for a lone value

  // Between two checks the printer writes one line at most: a name, a literal or an
  // expression as the source holds it, and its indentation.
  void check_limit() const {
    if (limit) limit->check(output.size());
  }

  void print_object(const ObjectNode& node) {
    check_limit();
    output.append(node.classname);
    if (!node.id.empty()) {
      output.push_back(' ');
      output.append(node.id);
    }
    OutputScope scope(output, depth, " {", "", "}", true);
    if (!node.docstring()->lines.empty()) {
      scope.member_prefix();
      for (const auto& line : node.docstring()->lines) {
        output.append("# ");
        output.append(line);
        output.push_back('\n');
        append_indent(output, depth);
      }
    }
    for (const auto& child : node.children()) {
      scope.member_prefix();
      print_object(*child);
    }
    for (const auto& attribute : node.attributes()) {
      scope.member_prefix();
      output.append(attribute->name);
      output.append(": ");
      print_value(attribute->value);
    }
    scope.close();
  }

  // A name that starts like `true` or `false` would read back as that keyword (and `true_x`
  // not at all); in parentheses it reads back as the same reference.
  void print_reference(std::string_view name) {
    const std::string_view text(name);
    if (text.starts_with("true") || text.starts_with("false")) {
      output.push_back('(');
      output.append(name);
      output.push_back(')');
    } else {
      output.append(name);
    }
  }

  void print_template(const StringExpressionNode& node) {
    output.push_back('"');
    for (const auto& fragment : node.fragments()) {
      if (const auto* text = std::get_if<Text>(&fragment)) {
        output.append(*text);
      } else {
        output.append("${");
        output.append(std::get<ReferenceNode*>(fragment)->reference);
        output.push_back('}');
      }
    }
    output.push_back('"');
  }

  void print_value(const Value& value) {
    check_limit();
    switch (value.index()) {
      case 0:
        print_object(*get<0>(value));
        break;
      case 1:
        print_reference(get<1>(value)->reference);
        break;
      case 2:
        output.append(get<2>(value)->value);
        break;
      case 3:
        print_template(*get<3>(value));
        break;
      case 4: {
        OutputScope scope(output, depth, "[", ",", "]", false);
        for (const auto& item : get<4>(value)->items()) {
          scope.member_prefix();
          print_value(item);
        }
        scope.close();
        break;
      }
      case 5: {
        OutputScope scope(output, depth, "{", ",", "}", true);
        for (const auto& entry : get<5>(value)->items()) {
          scope.key(entry.key);
          output.append(": ");
          print_value(entry.value);
        }
        scope.close();
        break;
      }
      case 6:
        output.append(get<6>(value) ? "true" : "false");
        break;
      case 7:
        append_integer(output, get<7>(value));
        break;
      case 8:
        append_float(output, get<8>(value));
        break;
      case 9:
        output.push_back('"');
        output.append(get<9>(value));
        output.push_back('"');
        break;
    }
  }
};

}  // namespace

std::string to_profile_source(const ParsedProfile& profile) {
  return detail::to_profile_source(profile, kOutputFloor);
}

std::string detail::to_profile_source(const ParsedProfile& profile, size_t output_floor) {
  std::string output;
  // The canonical layout is close to the size of a typical source text.
  output.reserve(profile.source.size() + profile.source.size() / 4 + 256);
  const OutputLimit limit{"Profile source", profile.source.size(), output_floor};
  if (profile.root) SourcePrinter{output, 0, &limit}.print_object(*profile.root);
  return output;
}

void print_value(std::string& out, const Value& value, uint64_t depth) {
  SourcePrinter{out, depth}.print_value(value);
}

}  // namespace Profile
