// JSON Lines for the command line: strings written with every control
// character escaped, a strict reader for one line, and the lossless form of
// a record's bytes (each code page byte is one character of its 256-entry
// table, 0 included, and back).
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A quoted JSON string of UTF-8 text: '"', '\' and U+0000..U+001F, U+007F
// escaped (\n, \t, ... or \u00XX).
std::string JsonString(const std::string& utf8);

// Code page bytes as a quoted JSON string: byte b is the character
// Cp437ToUnicode(b) (0 is "\u0000"), nothing dropped or changed.
std::string JsonBytes(const std::string& cp437);
// The same appended to `out`.
void AppendJsonBytes(std::string& out, std::string_view cp437);

// One parsed JSON value. Strings are kept as code points.
struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  std::string number;  // the number as written
  std::u32string text;
  std::vector<JsonValue> items;
  std::map<std::u32string, JsonValue> members;

  const JsonValue* Member(const std::string& key) const;
};

// Why a text is not JSON: a phrase (an English message id, for the
// catalogues) and the column (1-based, in bytes) where it was found.
struct JsonError {
  const char* what = "";
  size_t column = 0;
};

// What the reader meets in a JSON text, in order; a string or key is its
// characters as valid UTF-8 (escapes undone, U+0000 a byte 0), valid during
// its call only.
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual void BeginObject() {}
  virtual void Key(std::string_view) {}
  virtual void EndObject() {}
  virtual void BeginArray() {}
  virtual void EndArray() {}
  virtual void String(std::string_view) {}
  virtual void Number(std::string_view) {}
  virtual void Boolean(bool) {}
  virtual void Null() {}
};

// The strict reader (the rules of ParseJson) without a tree: it tells
// `events` what a text holds and keeps its buffers for the next text. False
// (and `error`) when the text is not valid; the events up to the fault have
// been told.
class JsonReader {
 public:
  JsonReader();
  ~JsonReader();
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;
  bool Read(std::string_view text, JsonEvents& events, JsonError& error);

 private:
  class Parser;
  std::unique_ptr<Parser> parser_;
};

// Parses one JSON text (RFC 8259: no trailing commas, no comments, no bare
// control characters, UTF-8 only, no lone surrogates, no repeated key).
// Returns nullopt and sets `error` when it is not valid.
std::optional<JsonValue> ParseJson(std::string_view text, JsonError& error);

// The code points of valid UTF-8 (a string the reader gave).
std::u32string CodePointsOf(std::string_view utf8);

// The code page byte of a character of the 256-entry table, or -1 (control
// characters other than U+0000 and the look-alikes are not in it).
int TableByte(char32_t u);
