// Unicode composition (NFC): decomposed letters (u + U+0308, as macOS and
// many web pages write them) become the one character they stand for.
#pragma once
#include <string>
#include <string_view>

// Whether composing may change `u` or join it to the character before it;
// text without such a character is composed already.
bool MayCompose(char32_t u);
// Whether `u` belongs to the character before it: a combining mark, or a
// character that composes with the one before (a Hangul vowel).
bool JoinsBefore(char32_t u);
// The canonical combining class (0 for a starter, such as every letter).
int CombiningClass(char32_t u);
// The code points in composed form (NFC).
std::u32string Composed(std::u32string text);
