// Code page 437 helpers shared by every part of the program.
#pragma once
#include <concepts>
#include <string>
#include <string_view>

// a-z and the letters ä ö ü é ñ å ç become capitals; everything else, ß too, stays.
std::string UpperCase(const std::string& text);
unsigned char UpperCaseChar(unsigned char c);

// A number as the program shows it: a blank in place of the sign for zero and
// positive values, "-" for negative ones, whole numbers (12 -> " 12").
std::string NumText(double value);
// Numbers in the memo file: no blank, no sign for positive values.
std::string PlainNum(double value);
// Whole numbers (record numbers and counts) exactly, however large.
std::string PlainNum(std::integral auto value) { return std::to_string(value); }
std::string NumText(std::integral auto value) { return value < 0 ? PlainNum(value) : ' ' + PlainNum(value); }

// The numeric value of a text as the program reads typed numbers: leading
// blanks skipped, optional sign, digits with an optional fraction; none -> 0.
double NumValue(const std::string& text);

// UTF-8 <-> code page 437 for the program's own texts and for names:
// characters the code page lacks are dropped (or replaced by `missing` when
// it is not 0), with no look-alikes.
std::string Utf8ToCp437(const std::string& utf8, char missing = 0);
std::string Utf8ToCp437(std::u8string_view utf8, char missing = 0);  // u8"..." literals
std::string Cp437ToUtf8(const std::string& cp437);
// One code point as UTF-8, appended.
void AppendUtf8(std::string& out, char32_t u);
// Decodes one UTF-8 sequence at text[i]; advances i. Malformed -> U+FFFD.
char32_t NextCodePoint(std::string_view text, size_t& i);
// What a conversion replaced: how many characters it stored as their
// look-alikes and how many as "?" (the code page lacks them and they have no
// look-alike, or a byte was malformed), each with the byte of its result
// where the first begins (-1: none); a conversion adds to what it is given.
struct Replacements {
  long count = 0;
  long first = -1;
  long missing = 0;
  long first_missing = -1;
};
// The one conversion of text from the Linux world (a UTF-8 import, add,
// edit, paste, typed keys, a search term): composed first (NFC, so u +
// U+0308 is "ü"), then a character the code page has is itself; one it lacks
// is its plain look-alike (a plain form of the same letter or sign, README's
// table), a combining mark that composed with nothing is left out (the plain
// form of its letter), anything else is "?", and so is a malformed byte.
// "◙", "♪" and "→" never become the bytes 10, 13 and 26 that end a line or
// the file. ASCII, control bytes included, stays as it is.
std::string Utf8ToCp437Plain(std::string_view utf8, Replacements* replaced = nullptr);
// The same, appended to `out` (`replaced->first` counts from the start of out).
void AppendUtf8AsCp437(std::string& out, std::string_view utf8, Replacements* replaced = nullptr);
// The same for code points (a parsed JSON string).
void AppendCodePointsAsCp437(std::string& out, std::u32string text, Replacements* replaced = nullptr);
// A line of UTF-8 text (an import's line): converted as
// above, and each tab blanks up to the next multiple of 8 of the line, a
// look-alike replacement too; other control bytes stay.
std::string Utf8LineToCp437(std::string_view utf8, Replacements* replaced = nullptr);
void AppendUtf8LineAsCp437(std::string& out, std::string_view utf8, Replacements* replaced = nullptr);
// Where the character that starts at byte i of utf8 ends: after its UTF-8
// sequence (a malformed byte is a character of its own) and the combining
// marks that follow it.
size_t CharacterEnd(std::string_view utf8, size_t i);
// Typed text (a key's text event, a search term of the command line) as the
// code page 437 characters it types: converted as Utf8ToCp437Plain does, with
// control characters dropped, and so the symbols that share their byte with
// a key of the program (◘ 8 = Backspace, ○ 9 = Tab, ← 27 = Esc), so a typed
// arrow cannot act as Esc; other symbols, such as § (21), stay.
std::string TypedCp437(const std::string& utf8);
// Pasted text as the keys that type it: a line break (CR LF, CR or LF) is
// Enter, a tab blanks up to the next multiple of 8 of its line, other
// characters as in Utf8ToCp437Plain followed by TypedCp437's rule; other
// control characters are dropped.
std::string PastedKeys(const std::string& utf8);
// True when bytes are valid UTF-8 holding at least one multi-byte sequence
// (code page 437 text with umlauts never is).
bool LooksLikeUtf8(std::string_view bytes);
// Whether bytes are valid UTF-8, and whether they hold a multi-byte sequence.
struct Utf8Shape {
  bool valid = true, multi = false;
};
Utf8Shape Utf8ShapeOf(std::string_view bytes);
// The Unicode code point of a code page 437 byte (0 -> U+0000, 1..31 the
// graphic symbols of the display).
char32_t Cp437ToUnicode(unsigned char c);
int UnicodeToCp437(char32_t u);   // -1 when the code page lacks it

// Pads with blanks or cuts to exactly width bytes.
std::string FitField(const std::string& text, size_t width);
