// Text for a terminal: control characters in names could move the cursor
// or recolour the terminal, so they are shown as ? (as ls shows them).
// Pipes and files get the bytes as they are.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace tessavon {

// The text with C0 control characters (but tab, line feed, and carriage
// return before a line feed), DEL and the C1 controls U+0080..U+009F as ?.
std::string printable(std::string_view text);

// Passes what is written on to another stream buffer as printable() does.
class PrintableBuffer : public std::streambuf {
 public:
  explicit PrintableBuffer(std::streambuf* out) : out_(out) {}
  ~PrintableBuffer() override;
  PrintableBuffer(const PrintableBuffer&) = delete;
  PrintableBuffer& operator=(const PrintableBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  void put(unsigned char c);
  void settle();

  std::streambuf* out_;
  bool c2_ = false;  // a 0xC2 lead byte waits for the next byte
  bool cr_ = false;  // a CR waits for an LF
};

}  // namespace tessavon
