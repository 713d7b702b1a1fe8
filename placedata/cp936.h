// CP936 (GBK), the code page of the place file's text fields, decoded as
// Windows code page 936 does: 0x80 is the euro sign, the user-defined areas
// map to the Private Use Area, and an invalid or incomplete byte sequence
// becomes U+FFFD (an ASCII byte after a bad lead byte is read again as
// itself). The mapping of the double-byte pairs comes from glibc's iconv.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessavon {

using Bytes = std::span<const unsigned char>;

// Decodes the character at bytes[i], which must be inside bytes, and moves
// i past it.
char16_t decodecharacter(Bytes bytes, std::size_t& i);

// Decodes the characters of a byte sequence.
std::u16string decodecp936(Bytes bytes);

// Decodes a fixed-width text field and pads the result on the right with
// U+0020 to as many characters as the field has bytes.
std::u16string decodefield(Bytes field);

// True when the padded form of the field, decodefield(field), begins with
// prefix. Decodes only as far as the comparison needs.
bool fieldstartswith(Bytes field, std::u16string_view prefix);

// fieldstartswith for one prefix and many fields, by comparing bytes where
// that gives the same answer: every character but U+FFFD decodes from one
// byte sequence only, so a field whose padded form begins with the prefix
// begins with the prefix's bytes. A prefix with U+FFFD, with a character
// that CP936 cannot hold or with blanks at its end is compared character by
// character.
class FieldPrefix {
 public:
  explicit FieldPrefix(std::u16string_view prefix);
  bool matches(Bytes field) const {
    if (bytewise_) {
      // Most fields differ in their first byte.
      return bytes_.empty() || (bytes_.size() <= field.size() && field[0] == first_ &&
                                std::memcmp(bytes_.data(), field.data(), bytes_.size()) == 0);
    }
    return fieldstartswith(field, prefix_);
  }

  // The byte that every field that matches begins with, or -1 when there
  // is none such.
  int firstbyte() const { return bytewise_ && !bytes_.empty() ? first_ : -1; }

  // The bytes every field that matches begins with; nothing when a field
  // may match whatever it begins with.
  std::optional<std::string_view> leadingbytes() const {
    if (!bytewise_ || bytes_.empty()) return std::nullopt;
    return std::string_view(bytes_);
  }

 private:
  std::u16string prefix_;
  std::string bytes_;
  unsigned char first_ = 0;
  bool bytewise_ = false;
};

// Encodes text in CP936. Stops at the first character that CP936 cannot
// hold and reports its index.
struct Cp936Encoding {
  std::string bytes;
  std::size_t unencodable = std::u16string_view::npos;  // index into the text
};
Cp936Encoding encodecp936(std::u16string_view text);

}  // namespace tessavon
