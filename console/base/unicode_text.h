// Unicode text brought into the program's code page (437): the characters
// typed or pasted that the page has, and for the others the nearest form it
// has. Composition and decompositions come from utf8proc, never from tables
// of our own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace console {

// What one character becomes, as code page bytes: the character itself when
// the page has it (controls never: their positions are not text), else its
// letters without accents or compatibility forms (È → "E", "…" → "...",
// "ﬁ" → "fi"), else a common stand-in (€ → "EUR", typographic quotes and
// dashes → their ASCII forms). Empty when there is none.
std::string code_page_form(char32_t ch);

// Characters that add to the one before them and stand for nothing alone
// (combining accents), and those that are shown as nothing (zero-width
// joiners, variation selectors, soft hyphens): neither is a loss when it
// comes to nothing.
bool combining_mark(char32_t ch);
bool ignorable(char32_t ch);

// A combining mark typed after the code page character `before`: the byte
// of the two composed when the page has that (e + U+0301 is é). Nothing when
// they compose to nothing the page has (the letter stays as it was).
std::optional<unsigned char> compose_with(unsigned char before, char32_t mark);

struct CodePageText {
  std::string text;      // code page 437 bytes
  std::size_t lost = 0;  // characters that became nothing (each rings the bell)
};
// A whole text composed first (NFC), then each character as code_page_form;
// combining marks left over and ignorable characters are dropped quietly.
// Invalid code points (surrogates, above U+10FFFF) are lost.
CodePageText to_code_page(std::u32string_view text);

// UTF-8 to code points; an invalid sequence gives U+FFFD for its first byte.
std::u32string decode_utf8(std::string_view text);

// A code page byte with its letter case folded, for matching text in any
// letter case: a letter whose case-folded form the page also has becomes
// that (A → a, É → é, Ä → ä, Σ → σ); every other byte, letters whose other
// case the page lacks among them (ß, Γ), stays itself. The pairs come from
// Unicode's case folding through utf8proc; ASCII-only names and keywords
// use ascii_lower (ascii.h).
char fold_case(char byte);

}  // namespace console
