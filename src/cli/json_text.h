// A JSON string as the code page bytes it stores: the program's own export
// byte for byte, text from other tools as the one conversion of outside text.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "text/cp437.h"

struct JsonText {
  std::string bytes;      // code page 437
  size_t characters = 0;  // as written: a letter with its marks one, a tab its blanks
};

// Each character of the code page's 256-entry table (U+0000 included) is its
// byte, so an export reads back as it was written. Any other character is
// converted as typed text is: composed, its look-alike or "?"; a tab is
// blanks to the next multiple of 8 and another control character a blank,
// both counted as look-alikes in `replaced`.
JsonText StoredJsonText(std::u32string_view text, Replacements& replaced);
// The same into `out`, whose room is used again.
void StoreJsonText(std::u32string_view text, Replacements& replaced, JsonText& out);
// The same for a string as the reader gives it (valid UTF-8): the
// program's own export without a detour through code points.
void StoreJsonText(std::string_view utf8, Replacements& replaced, JsonText& out);
