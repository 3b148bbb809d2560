// Column defaults: DEFAULT clauses to DefaultValue expressions and back.
#include "target/sql/default_value.h"

#include "target/sql/convert_value.h"
#include "target/sql/utf8.h"

namespace rowvane::target::sql {
namespace {

std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

Status Misplaced(const DefaultSpec& spec, ColumnType type, std::string_view what) {
  return Status(StatusCode::kTypeMismatch,
                "Data type mismatch: the default " + std::string(what) + " (position " +
                    std::to_string(spec.literal.position) + ") does not fit a " +
                    std::string(ColumnTypeName(type)) + " column");
}

}  // namespace

Result<ColumnDefault> MakeColumnDefault(const DefaultSpec& spec, const TypeSpec& column) {
  ColumnDefault out;
  out.kind = spec.kind;
  const ColumnType type = column.type;
  switch (spec.kind) {
    case DefaultSpec::Kind::kNow:
    case DefaultSpec::Kind::kToday:
      if (type != ColumnType::kDateTime) {
        return Misplaced(spec, type, spec.kind == DefaultSpec::Kind::kNow ? "Now()" : "Date()");
      }
      out.expression = spec.kind == DefaultSpec::Kind::kNow ? u"Now()" : u"Date()";
      return out;
    case DefaultSpec::Kind::kDate: {
      if (type != ColumnType::kDateTime) return Misplaced(spec, type, "#" + spec.literal.text + "#");
      ASSIGN_OR_RETURN(out.value, ConvertLiteral(spec.literal, column));
      ASSIGN_OR_RETURN(std::u16string text, Utf8ToUtf16(Trim(spec.literal.text)));
      out.expression = u"#" + text + u"#";
      return out;
    }
    case DefaultSpec::Kind::kLiteral:
      break;
  }
  if (spec.literal.kind == LiteralKind::kNull) {
    return Status(StatusCode::kInvalidArgument, "A default cannot be NULL");
  }
  if (type == ColumnType::kOle || spec.literal.kind == LiteralKind::kBinary) {
    return Misplaced(spec, type, "value");
  }
  ASSIGN_OR_RETURN(out.value, ConvertLiteral(spec.literal, column));
  switch (type) {
    case ColumnType::kText:
    case ColumnType::kMemo: {
      ASSIGN_OR_RETURN(std::u16string text, Utf8ToUtf16(spec.literal.text));
      std::u16string quoted = u"\"";
      for (char16_t c : text) {
        quoted += c;
        if (c == u'"') quoted += c;
      }
      out.expression = quoted + u"\"";
      return out;
    }
    case ColumnType::kBoolean:
      out.expression = std::get<bool>(out.value) ? u"True" : u"False";
      return out;
    case ColumnType::kDateTime:
      if (spec.literal.kind == LiteralKind::kString) {
        out.kind = DefaultSpec::Kind::kDate;
        ASSIGN_OR_RETURN(std::u16string text, Utf8ToUtf16(Trim(spec.literal.text)));
        out.expression = u"#" + text + u"#";
        return out;
      }
      out.expression = Ascii(Trim(spec.literal.text));
      return out;
    case ColumnType::kGuid: {
      ASSIGN_OR_RETURN(std::u16string text, Utf8ToUtf16(Trim(spec.literal.text)));
      out.expression = u"\"" + text + u"\"";
      return out;
    }
    default:
      out.expression = Ascii(Trim(spec.literal.text));  // a number: ConvertLiteral checked it
      return out;
  }
}

std::optional<ColumnDefault> ParseDefaultExpression(std::u16string_view expression, const TypeSpec& column) {
  std::string text;
  for (char16_t c : expression) {
    if (c > 0x7F) {
      // Only quoted texts carry characters beyond ASCII; take them through UTF-16 below.
      text.clear();
      break;
    }
    text.push_back(static_cast<char>(c));
  }
  DefaultSpec spec;
  std::u16string_view body = expression;
  while (!body.empty() && body.front() == u' ') body.remove_prefix(1);
  if (!body.empty() && body.front() == u'=') body.remove_prefix(1);
  while (!body.empty() && body.front() == u' ') body.remove_prefix(1);
  while (!body.empty() && body.back() == u' ') body.remove_suffix(1);
  if (body.size() >= 2 && body.front() == u'"' && body.back() == u'"') {
    std::u16string inner;
    for (size_t i = 1; i + 1 < body.size(); ++i) {
      inner += body[i];
      if (body[i] == u'"') {
        if (i + 2 < body.size() && body[i + 1] == u'"') {
          ++i;
        } else {
          return std::nullopt;  // a lone quote: more than one text
        }
      }
    }
    spec.literal.kind = LiteralKind::kString;
    spec.literal.text.clear();
    AppendUtf16AsUtf8(inner, spec.literal.text);
  } else {
    if (text.empty()) return std::nullopt;
    std::string_view plain = Trim(text);
    if (!plain.empty() && plain.front() == '=') plain = Trim(plain.substr(1));
    if (plain.size() >= 2 && plain.front() == '#' && plain.back() == '#') {
      spec.kind = DefaultSpec::Kind::kDate;
      spec.literal.kind = LiteralKind::kString;
      spec.literal.text = std::string(plain.substr(1, plain.size() - 2));
    } else if (EqualsIgnoringCase(plain, "NOW()")) {
      spec.kind = DefaultSpec::Kind::kNow;
    } else if (EqualsIgnoringCase(plain, "DATE()")) {
      spec.kind = DefaultSpec::Kind::kToday;
    } else if (EqualsIgnoringCase(plain, "TRUE") || EqualsIgnoringCase(plain, "YES")) {
      spec.literal = Literal{LiteralKind::kNumber, "-1", 0};
    } else if (EqualsIgnoringCase(plain, "FALSE") || EqualsIgnoringCase(plain, "NO")) {
      spec.literal = Literal{LiteralKind::kNumber, "0", 0};
    } else {
      spec.literal = Literal{LiteralKind::kNumber, std::string(plain), 0};
    }
  }
  auto made = MakeColumnDefault(spec, column);
  if (!made.ok()) return std::nullopt;
  return std::move(made).value();
}

}  // namespace rowvane::target::sql
