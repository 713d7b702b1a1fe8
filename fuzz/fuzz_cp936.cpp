// CP936 decoding of arbitrary bytes: well-formed UTF-16, at most one
// character a byte, and the prefix matchers agree with the decoded field.
#include <cstdint>
#include <cstdlib>

#include "placedata/cp936.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon;
  const Bytes bytes(data, size);
  const std::u16string decoded = decodecp936(bytes);
  if (decoded.size() > size) std::abort();
  for (const char16_t unit : decoded) {
    if (unit >= 0xD800 && unit <= 0xDFFF) std::abort();  // no surrogates, paired or not
  }
  const std::u16string field = decodefield(bytes);
  if (field.size() != size || !field.starts_with(decoded)) std::abort();

  // Every prefix of the padded field matches it, bytewise or not; a prefix
  // with its last character changed does not. What encodes must decode back.
  const std::size_t step = size > 64 ? size / 16 : 1;
  for (std::size_t n = 0; n <= field.size(); n += step) {
    std::u16string prefix = field.substr(0, n);
    if (!fieldstartswith(bytes, prefix) || !FieldPrefix(prefix).matches(bytes)) std::abort();
    if (n > 0) {
      prefix.back() = static_cast<char16_t>(prefix.back() + 1);
      if (fieldstartswith(bytes, prefix) || FieldPrefix(prefix).matches(bytes)) std::abort();
    }
  }
  const Cp936Encoding encoded = encodecp936(decoded);
  if (encoded.unencodable == std::u16string_view::npos) {
    const Bytes again(reinterpret_cast<const unsigned char*>(encoded.bytes.data()),
                      encoded.bytes.size());
    if (decodecp936(again) != decoded) std::abort();
  }
  return 0;
}
