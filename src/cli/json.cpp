// JSON Lines: the writer's escaping, a strict reader, the lossless byte table.
#include "cli/json.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>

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

// The builder of parsed values: each event puts a value where the reader is.
class Builder : public JsonEvents {
 public:
  JsonValue root;

  void BeginObject() override { Open(JsonValue::Type::kObject); }
  void BeginArray() override { Open(JsonValue::Type::kArray); }
  void EndObject() override { stack_.pop_back(); }
  void EndArray() override { stack_.pop_back(); }
  void Key(std::string_view key) override { key_ = CodePointsOf(key); }
  void String(std::string_view text) override {
    JsonValue& v = Next();
    v.type = JsonValue::Type::kString;
    v.text = CodePointsOf(text);
  }
  void Number(std::string_view number) override {
    JsonValue& v = Next();
    v.type = JsonValue::Type::kNumber;
    v.number.assign(number);
  }
  void Boolean(bool value) override {
    JsonValue& v = Next();
    v.type = JsonValue::Type::kBool;
    v.boolean = value;
  }
  void Null() override { Next().type = JsonValue::Type::kNull; }

 private:
  // Where the next value goes. A container is filled while it is the last
  // one opened, so the places of those open around it do not move.
  JsonValue& Next() {
    if (stack_.empty()) return root;
    JsonValue& top = *stack_.back();
    if (top.type == JsonValue::Type::kArray) return top.items.emplace_back();
    return top.members[key_];
  }
  void Open(JsonValue::Type type) {
    JsonValue& v = Next();
    v.type = type;
    stack_.push_back(&v);
  }
  std::vector<JsonValue*> stack_;
  std::u32string key_;
};

}  // namespace

// The reader's state between texts: its buffers are used again.
class JsonReader::Parser {
 public:
  bool Read(std::string_view text, JsonEvents& events, JsonError& error) {
    s_ = text;
    i_ = 0;
    events_ = &events;
    error_ = &error;
    error = {};
    Blanks();
    if (!Value(0)) return false;
    Blanks();
    if (i_ != s_.size()) return Failed(N_("unexpected text after the value"));
    return true;
  }

 private:
  static constexpr int kMaxDepth = 64;
  // Keys of an object up to this many are compared in turn; beyond, hashed.
  static constexpr size_t kFewKeys = 16;

  // The keys seen in an open object, for the check that none is repeated.
  struct Keys {
    std::vector<std::string> few;
    size_t count = 0;
    std::unordered_set<std::string> many;
    bool Add(std::string_view key) {
      if (count < kFewKeys) {
        for (size_t k = 0; k < count; ++k)
          if (few[k] == key) return false;
        if (few.size() <= count) few.emplace_back();
        few[count++].assign(key);
        return true;
      }
      if (many.empty()) many.insert(few.begin(), few.begin() + ptrdiff_t(count));
      ++count;
      return many.emplace(key).second;
    }
    void Clear() {
      count = 0;
      many.clear();
    }
  };

  bool Failed(const char* what) {
    if (!*error_->what) *error_ = {what, i_ + 1};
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

  bool Value(int depth) {
    if (depth > kMaxDepth) return Failed(N_("nested too deeply"));
    if (i_ >= s_.size()) return Failed(N_("a value is missing"));
    switch (s_[i_]) {
      case '{': return Object(depth);
      case '[': return Array(depth);
      case '"':
        if (!String()) return false;
        events_->String(text_);
        return true;
      case 't':
        if (!Word("true")) return false;
        events_->Boolean(true);
        return true;
      case 'f':
        if (!Word("false")) return false;
        events_->Boolean(false);
        return true;
      case 'n':
        if (!Word("null")) return false;
        events_->Null();
        return true;
      default: return Number();
    }
  }

  bool Object(int depth) {
    ++i_;
    events_->BeginObject();
    Keys& keys = keys_[size_t(depth)];
    keys.Clear();
    Blanks();
    if (Take('}')) {
      events_->EndObject();
      return true;
    }
    for (;;) {
      Blanks();
      if (i_ >= s_.size() || s_[i_] != '"') return Failed(N_("a key in double quotes is missing"));
      const size_t at = i_;
      if (!String()) return false;
      if (!keys.Add(text_)) {
        i_ = at;
        return Failed(N_("a key is repeated"));
      }
      events_->Key(text_);
      Blanks();
      if (!Take(':')) return Failed(N_("':' is missing after a key"));
      Blanks();
      if (!Value(depth + 1)) return false;
      Blanks();
      if (Take('}')) {
        events_->EndObject();
        return true;
      }
      if (!Take(',')) return Failed(N_("',' or '}' is missing"));
    }
  }

  bool Array(int depth) {
    ++i_;
    events_->BeginArray();
    Blanks();
    if (Take(']')) {
      events_->EndArray();
      return true;
    }
    for (;;) {
      Blanks();
      if (!Value(depth + 1)) return false;
      Blanks();
      if (Take(']')) {
        events_->EndArray();
        return true;
      }
      if (!Take(',')) return Failed(N_("',' or ']' is missing"));
    }
  }

  bool Digits() {
    const size_t from = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > from;
  }

  bool Number() {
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
    events_->Number(s_.substr(from, i_ - from));
    return true;
  }

  // Four hex digits after "\u".
  bool Hex4(char32_t& u) {
    // Checked once here, so the loop can read four bytes without looking for the end.
    if (i_ + 4 > s_.size()) return Failed(N_("\\u needs four hex digits"));
    u = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) {
        // Steps back so that the column names the bad digit.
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
    // The number of bytes that follow the lead byte. 0xC0, 0xC1, anything above 0xF4 and a stray
    // continuation byte give -1.
    int extra = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    if (extra < 0) return Failed(N_("not UTF-8"));
    // Leaves 5, 4 or 3 payload bits of the lead byte. E2 82 AC: 2, then 0x82, then U+20AC.
    u = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if (i_ + k >= s_.size() || (static_cast<unsigned char>(s_[i_ + k]) & 0xC0) != 0x80) return Failed(N_("not UTF-8"));
      u = u << 6 | (static_cast<unsigned char>(s_[i_ + k]) & 0x3F);
    }
    // The smallest code point each length may carry: E0 80 80 decodes to 0, below 0x800, and is
    // refused as overlong.
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (u < kMin[extra] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return Failed(N_("not UTF-8"));
    // Moved only on success, so an error names the lead byte.
    i_ += extra + 1;
    return true;
  }

  // A string's characters as UTF-8 into text_: a view of the source where
  // it holds no escape, else the unescaped copy in own_.
  bool String() {
    ++i_;  // the opening quote
    const size_t start = i_;
    bool copied = false;  // own_ holds the string up to `from`
    size_t from = start;
    for (;;) {
      // A run of characters other than a quote, a backslash or a control
      // character, 16 bytes at a time where it is long and ASCII or
      // sequences of two bytes (which need no more checking from a lead byte
      // C2..DF); any other UTF-8 sequence is checked on its own and the run
      // goes on.
      size_t end = i_;
#if defined(__SSE2__)
      while (end + 16 <= s_.size()) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_.data() + end));
        const unsigned stop = unsigned(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                         _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v))));  // 0x00..0x1F
        const unsigned before = stop ? (1u << __builtin_ctz(stop)) - 1 : 0xFFFF;
        if (const unsigned high = unsigned(_mm_movemask_epi8(v)) & before) {
          // Signed: continuation bytes 0x80..0xBF are below 0xC0, lead bytes C2..DF between C1 and E0.
          const unsigned cont = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(char(0xC0))))) & before;
          const unsigned lead = unsigned(_mm_movemask_epi8(_mm_and_si128(
              _mm_cmpgt_epi8(v, _mm_set1_epi8(char(0xC1))), _mm_cmplt_epi8(v, _mm_set1_epi8(char(0xE0)))))) & before;
          // Each lead byte followed by one continuation byte within the run
          // (not beyond its end nor the block's), nothing else high.
          if ((cont | lead) != high || cont != lead << 1) {
            end += size_t(__builtin_ctz(high));
            break;
          }
        }
        if (stop) {
          end += size_t(__builtin_ctz(stop));
          break;
        }
        end += 16;
      }
#endif
      while (end < s_.size()) {
        const unsigned char p = s_[end];
        if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
        ++end;
      }
      i_ = end;
      if (i_ >= s_.size()) return Failed(N_("a string is not closed"));
      const unsigned char c = s_[i_];
      if (c >= 0x80) {
        char32_t u;
        if (!Utf8(u)) return false;
        continue;
      }
      if (c == '"') {
        if (copied) {
          own_.append(s_.data() + from, i_ - from);
          text_ = own_;
        } else {
          text_ = s_.substr(start, i_ - start);
        }
        ++i_;
        return true;
      }
      if (c < 0x20) return Failed(N_("a control character must be written as \\u00XX"));
      // A backslash: what came before it is copied, the escape appended.
      if (!copied) own_.clear();
      copied = true;
      own_.append(s_.data() + from, i_ - from);
      ++i_;
      if (i_ >= s_.size()) return Failed(N_("a string is not closed"));
      const char e = s_[i_++];
      switch (e) {
        case '"': own_ += '"'; break;
        case '\\': own_ += '\\'; break;
        case '/': own_ += '/'; break;
        case 'b': own_ += '\b'; break;
        case 'f': own_ += '\f'; break;
        case 'n': own_ += '\n'; break;
        case 'r': own_ += '\r'; break;
        case 't': own_ += '\t'; break;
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
          AppendUtf8(own_, u);
          break;
        }
        default:
          --i_;
          return Failed(N_("an unknown escape"));
      }
      from = i_;
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  JsonEvents* events_ = nullptr;
  JsonError* error_ = nullptr;
  std::string_view text_;  // the last string read, valid UTF-8
  std::string own_;        // its unescaped copy when it holds an escape
  std::vector<Keys> keys_ = std::vector<Keys>(kMaxDepth + 1);  // by depth, never moved
};

std::u32string CodePointsOf(std::string_view utf8) {
  std::u32string text;
  text.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) text += NextCodePoint(utf8, i);
  return text;
}

JsonReader::JsonReader() : parser_(std::make_unique<Parser>()) {}
JsonReader::~JsonReader() = default;

bool JsonReader::Read(std::string_view text, JsonEvents& events, JsonError& error) {
  return parser_->Read(text, events, error);
}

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

// Widens the key char by char, so it is meant for ASCII keys. The pointer is into `members` and
// lasts only as long as that entry; a value that is no object gives nullptr.
const JsonValue* JsonValue::Member(const std::string& key) const {
  const auto it = members.find(std::u32string(key.begin(), key.end()));
  return it == members.end() ? nullptr : &it->second;
}

std::optional<JsonValue> ParseJson(std::string_view text, JsonError& error) {
  Builder builder;
  JsonReader reader;
  if (!reader.Read(text, builder, error)) return std::nullopt;
  return std::move(builder.root);
}

int TableByte(char32_t u) {
  // The code page keeps ASCII but for its control characters and 127.
  if (u >= 0x20 && u < 0x7F) return int(u);
  // Every character of the table lies below U+2700: a byte for each.
  static constexpr char32_t kEnd = 0x2700;
  static const auto table = [] {
    std::vector<int16_t> t(kEnd, -1);
    for (int b = 255; b >= 0; --b) {
      const char32_t c = Cp437ToUnicode(static_cast<unsigned char>(b));
      if (c < kEnd) t[c] = int16_t(b);
    }
    return t;
  }();
  return u < kEnd ? table[u] : -1;
}
