// Place files and folders for the tests.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "placedata/placefile.h"

namespace tessavon::testing {

// A place record with a name and coordinates in degrees; the name is given
// in UTF-8 and stored in CP936.
EncodedRecord place(const std::string& utf8name, double latitude, double longitude);

// The bytes of a place file: the header records and then the places.
std::string placefilebytes(const std::vector<EncodedRecord>& places);

// A new empty folder, removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file in the folder and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

std::string readbytes(const std::filesystem::path& path);

std::u16string u16(const std::string& utf8);
std::string u8(const std::u16string& utf16);

}  // namespace tessavon::testing
