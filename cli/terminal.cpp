/*
 * Copies bytes to another stream buffer, turning control characters into ?. A 0xC2 byte or a CR is
 * held back until the next byte decides it. printable() feeds a string through one such filter.
 */
#include "cli/terminal.h"

#include <sstream>

namespace tessavon {

std::string printable(std::string_view text) {
  std::stringbuf buffer;
  {
    PrintableBuffer filter(&buffer);
    for (const char c : text) filter.sputc(c);
  }
  // The inner scope ended first, so the destructor has already written out any held byte.
  return buffer.str();
}

PrintableBuffer::~PrintableBuffer() { settle(); }

PrintableBuffer::int_type PrintableBuffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) put(static_cast<unsigned char>(c));
  return traits_type::not_eof(c);
}

int PrintableBuffer::sync() { return out_->pubsync(); }

void PrintableBuffer::put(unsigned char c) {
  if (c2_) {
    c2_ = false;
    // The two bytes C2 85, for example, become a single ?.
    if (c >= 0x80 && c <= 0x9F) {  // U+0080..U+009F in UTF-8
      out_->sputc('?');
      return;
    }
    out_->sputc(static_cast<char>(0xC2));
  }
  if (cr_) {
    cr_ = false;
    if (c == '\n') {
      out_->sputn("\r\n", 2);
      return;
    }
    // A CR not followed by LF is shown as ?, and the current byte is then handled as usual.
    out_->sputc('?');
  }
  if (c == 0xC2) {
    c2_ = true;
  } else if (c == '\r') {
    cr_ = true;
  } else if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
    out_->sputc('?');
  } else {
    out_->sputc(static_cast<char>(c));
  }
}

void PrintableBuffer::settle() {
  // At the end of input, a held C2 is written as it was.
  if (c2_) out_->sputc(static_cast<char>(0xC2));
  if (cr_) out_->sputc('?');
  c2_ = cr_ = false;
}

}  // namespace tessavon
