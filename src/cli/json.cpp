// JSON Lines: the writer's escaping, a strict reader, the lossless byte table.
#include "cli/json.h"

#include <algorithm>
#include <array>

#include "cli/language.h"
#include "text/cp437.h"

namespace {

void AppendEscaped(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (c < 0x20 || c == 0x7F) {
    const char code[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
    out.append(code, sizeof code);
  } else {
    out += char(c);
  }
}

class Parser {
 public:
  Parser(std::string_view text, JsonError& error) : s_(text), error_(error) {}

  std::optional<JsonValue> Document() {
    JsonValue v;
    Blanks();
    if (!Value(v, 0)) return std::nullopt;
    Blanks();
    if (i_ != s_.size()) return Fail("unexpected text after the value");
    return v;
  }

 private:
  static constexpr int kMaxDepth = 64;

  std::nullopt_t Fail(const char* what) {
    if (!*error_.what) error_ = {what, i_ + 1};
    return std::nullopt;
  }
  bool Failed(const char* what) {
    Fail(what);
    return false;
  }
  void Blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return Failed(N_("not a JSON value"));
    i_ += w.size();
    return true;
  }

  bool Value(JsonValue& v, int depth) {
    if (depth > kMaxDepth) return Failed(N_("nested too deeply"));
    if (i_ >= s_.size()) return Failed(N_("a value is missing"));
    switch (s_[i_]) {
      case '{': return Object(v, depth);
      case '[': return Array(v, depth);
      case '"': v.type = JsonValue::Type::kString; return String(v.text);
      case 't': v.type = JsonValue::Type::kBool; v.boolean = true; return Word("true");
      case 'f': v.type = JsonValue::Type::kBool; return Word("false");
      case 'n': v.type = JsonValue::Type::kNull; return Word("null");
      default: v.type = JsonValue::Type::kNumber; return Number(v.number);
    }
  }

  bool Object(JsonValue& v, int depth) {
    v.type = JsonValue::Type::kObject;
    ++i_;
    Blanks();
    if (Take('}')) return true;
    for (;;) {
      Blanks();
      if (i_ >= s_.size() || s_[i_] != '"') return Failed(N_("a key in double quotes is missing"));
      const size_t at = i_;
      std::u32string key;
      if (!String(key)) return false;
      Blanks();
      if (!Take(':')) return Failed(N_("':' is missing after a key"));
      Blanks();
      JsonValue member;
      if (!Value(member, depth + 1)) return false;
      if (!v.members.emplace(key, std::move(member)).second) {
        i_ = at;
        return Failed(N_("a key is repeated"));
      }
      Blanks();
      if (Take('}')) return true;
      if (!Take(',')) return Failed(N_("',' or '}' is missing"));
    }
  }

  bool Array(JsonValue& v, int depth) {
    v.type = JsonValue::Type::kArray;
    ++i_;
    Blanks();
    if (Take(']')) return true;
    for (;;) {
      Blanks();
      JsonValue item;
      if (!Value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      Blanks();
      if (Take(']')) return true;
      if (!Take(',')) return Failed(N_("',' or ']' is missing"));
    }
  }

  bool Digits() {
    const size_t from = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > from;
  }

  bool Number(std::string& out) {
    const size_t from = i_;
    Take('-');
    if (Take('0')) {
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return Failed(N_("a number starts with 0"));
    } else if (!Digits()) {
      return Failed(N_("not a JSON value"));
    }
    if (Take('.') && !Digits()) return Failed(N_("digits are missing after '.'"));
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (!Take('+')) Take('-');
      if (!Digits()) return Failed(N_("digits are missing in the exponent"));
    }
    out.assign(s_.substr(from, i_ - from));
    return true;
  }

  // Four hex digits after "\u".
  bool Hex4(char32_t& u) {
    if (i_ + 4 > s_.size()) return Failed(N_("\\u needs four hex digits"));
    u = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) {
        --i_;
        return Failed(N_("\\u needs four hex digits"));
      }
      u = u << 4 | char32_t(d);
    }
    return true;
  }

  // One UTF-8 sequence, strictly (no overlong form, no surrogate).
  bool Utf8(char32_t& u) {
    const unsigned char b = s_[i_];
    int extra = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    if (extra < 0) return Failed(N_("not UTF-8"));
    u = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if (i_ + k >= s_.size() || (static_cast<unsigned char>(s_[i_ + k]) & 0xC0) != 0x80) return Failed(N_("not UTF-8"));
      u = u << 6 | (static_cast<unsigned char>(s_[i_ + k]) & 0x3F);
    }
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (u < kMin[extra] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return Failed(N_("not UTF-8"));
    i_ += extra + 1;
    return true;
  }

  bool String(std::u32string& out) {
    ++i_;  // the opening quote
    for (;;) {
      // A run of plain ASCII at once.
      size_t end = i_;
      while (end < s_.size()) {
        const unsigned char p = s_[end];
        if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
        ++end;
      }
      out.append(s_.begin() + i_, s_.begin() + end);
      i_ = end;
      if (i_ >= s_.size()) return Failed(N_("a string is not closed"));
      const unsigned char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return Failed(N_("a control character must be written as \\u00XX"));
      if (c >= 0x80) {
        char32_t u;
        if (!Utf8(u)) return false;
        out += u;
        continue;
      }
      ++i_;
      if (c != '\\') {
        out += char32_t(c);
        continue;
      }
      if (i_ >= s_.size()) return Failed(N_("a string is not closed"));
      const char e = s_[i_++];
      switch (e) {
        case '"': out += U'"'; break;
        case '\\': out += U'\\'; break;
        case '/': out += U'/'; break;
        case 'b': out += U'\b'; break;
        case 'f': out += U'\f'; break;
        case 'n': out += U'\n'; break;
        case 'r': out += U'\r'; break;
        case 't': out += U'\t'; break;
        case 'u': {
          char32_t u;
          if (!Hex4(u)) return false;
          if (u >= 0xDC00 && u <= 0xDFFF) return Failed(N_("a lone surrogate"));
          if (u >= 0xD800 && u <= 0xDBFF) {
            char32_t low;
            if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF)
              return Failed(N_("a lone surrogate"));
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
          }
          out += u;
          break;
        }
        default:
          --i_;
          return Failed(N_("an unknown escape"));
      }
    }
  }

  const std::string_view s_;
  JsonError& error_;
  size_t i_ = 0;
};

}  // namespace

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) AppendEscaped(out, static_cast<unsigned char>(c));
  return out + "\"";
}

void AppendJsonBytes(std::string& out, std::string_view cp437) {
  // Each byte's characters in the string, once.
  static const auto table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) {
      const unsigned char c = static_cast<unsigned char>(b);
      if (c == 0 || c == '"' || c == '\\')
        AppendEscaped(t[size_t(b)], c);
      else
        t[size_t(b)] = Cp437ToUtf8(std::string(1, char(c)));
    }
    return t;
  }();
  out += '"';
  for (char c : cp437) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\')
      out += char(b);
    else
      out += table[b];
  }
  out += '"';
}

std::string JsonBytes(const std::string& cp437) {
  std::string out;
  AppendJsonBytes(out, cp437);
  return out;
}

const JsonValue* JsonValue::Member(const std::string& key) const {
  const auto it = members.find(std::u32string(key.begin(), key.end()));
  return it == members.end() ? nullptr : &it->second;
}

std::optional<JsonValue> ParseJson(std::string_view text, JsonError& error) {
  error = {};
  return Parser(text, error).Document();
}

int TableByte(char32_t u) {
  // The code page keeps ASCII but for its control characters and 127.
  if (u >= 0x20 && u < 0x7F) return int(u);
  static const auto table = [] {
    std::array<std::pair<char32_t, int>, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = {Cp437ToUnicode(static_cast<unsigned char>(b)), b};
    std::sort(t.begin(), t.end());
    return t;
  }();
  const auto it = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, int>{u, -1});
  return it != table.end() && it->first == u ? it->second : -1;
}
