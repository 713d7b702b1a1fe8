#include "tests/support.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "placedata/cp936.h"
#include "placedata/text.h"

namespace tessavon::testing {

EncodedRecord place(const std::string& utf8name, double latitude, double longitude) {
  EncodedRecord record;
  record.name = encodecp936(u16(utf8name)).bytes;
  record.latitude = static_cast<float>(latitude * 200);
  record.longitude = static_cast<float>(longitude * 200);
  return record;
}

std::string placefilebytes(const std::vector<EncodedRecord>& places) {
  const auto header = placefileheader();
  std::string bytes(header.begin(), header.end());
  for (const auto& record : places) {
    const auto encoded = encoderecord(record);
    bytes.append(encoded.begin(), encoded.end());
  }
  return bytes;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessavon-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Tests may have taken away permissions; give them back to clean up.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::write(const std::string& name, const std::string& bytes) const {
  const auto file = path_ / name;
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

std::string readbytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

std::u16string u16(const std::string& utf8) { return fromutf8(utf8).value(); }
std::string u8(const std::u16string& utf16) { return toutf8(utf16); }

}  // namespace tessavon::testing
