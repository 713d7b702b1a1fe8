// The place file: 114-byte records, two header records, then one place
// record each. Little-endian throughout.
//
//   record 1   u16 length n (at most 112), n bytes of text, rest unused
//   record 2   8 bytes, rest unused
//   record 3.. PlaceRecord:
//     offset  0  i16      head_number   carried
//     offset  2  8 bytes  head_value    carried
//     offset 10  20 text  head_text     carried
//     offset 30  20 text  name          matched and shown
//     offset 50  f32      latitude      north, 1/200 degree
//     offset 54  f32      longitude     east, 1/200 degree
//     offset 58  i16      tail_number   carried
//     offset 60  18 text  note1         carried
//     offset 78  18 text  note2         carried
//     offset 96  18 text  note3         carried
//
// Text fields are CP936, padded on the right with blanks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "placedata/posix.h"

namespace tessavon {

inline constexpr std::size_t recordsize = 114;
inline constexpr std::size_t headersize = 2 * recordsize;
inline constexpr std::size_t maxheadertext = recordsize - 2;

// Records are numbered from 1, and the first place is record 3; places
// are numbered from 0 where a program keeps them (the index). These two
// turn one number into the other.
inline constexpr std::uint64_t firstplacerecord = 3;
constexpr std::uint64_t recordof(std::uint64_t place) { return place + firstplacerecord; }
constexpr std::uint64_t placeof(std::uint64_t record) { return record - firstplacerecord; }

// Where each field lies in a place record.
struct Field {
  std::size_t offset;
  std::size_t width;
};
namespace fields {
inline constexpr Field head_number{0, 2};
inline constexpr Field head_value{2, 8};
inline constexpr Field head_text{10, 20};
inline constexpr Field name{30, 20};
inline constexpr Field latitude{50, 4};
inline constexpr Field longitude{54, 4};
inline constexpr Field tail_number{58, 2};
inline constexpr Field note1{60, 18};
inline constexpr Field note2{78, 18};
inline constexpr Field note3{96, 18};
}  // namespace fields

using RecordBytes = std::span<const unsigned char, recordsize>;

inline std::span<const unsigned char> fieldbytes(RecordBytes record, Field field) {
  return record.subspan(field.offset, field.width);
}

// A text field's bytes without the blanks that pad it on the right.
std::span<const unsigned char> unpadded(std::span<const unsigned char> field);

// A stored coordinate, in 1/200 degree.
float storedcoordinate(RecordBytes record, Field field);

// Decimal degrees of a stored coordinate, divided in double precision.
inline double degrees(float stored) { return static_cast<double>(stored) / 200.0; }

// The fields of a place record, with its text as Text.
template <typename Text>
struct BasicPlaceRecord {
  std::int16_t head_number = 0;
  std::array<unsigned char, 8> head_value{};
  Text head_text;
  Text name;
  float latitude = 0;
  float longitude = 0;
  std::int16_t tail_number = 0;
  Text note1;
  Text note2;
  Text note3;
};

// One place record, every field decoded. Text fields hold as many UTF-16
// characters as the field has bytes, padded with blanks.
using PlaceRecord = BasicPlaceRecord<std::u16string>;

PlaceRecord decoderecord(RecordBytes record);

// Why a place file could not be read.
enum class PlaceFileFault {
  notfound,    // no such file
  noaccess,    // permission denied
  notregular,  // a directory, a FIFO, a device, a file of the kernel's that never ends
  badheader,   // not a place file: the header text is longer than its record
  readerror,   // opening or reading failed otherwise
};

class PlaceFileError : public std::runtime_error {
 public:
  PlaceFileError(std::filesystem::path path, PlaceFileFault fault, const std::string& reason);
  const std::filesystem::path& path() const { return path_; }
  PlaceFileFault fault() const { return fault_; }
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path path_;
  PlaceFileFault fault_;
  std::string reason_;
};

// Whether two identities are of one file, unchanged: the same device,
// inode, size, modification and change times.
bool samefile(const struct stat& a, const struct stat& b);

// A sequential scan of a place file, opened read-only. Opening skips the
// two header records; next() hands out the place records in file order, one
// at a time, and nextblock() as many as have been read at once.
// A piece shorter than a record at the end is no record. The file is read
// in large blocks and never mapped, so a file that another process cuts
// short during the scan only ends it early.
class PlaceFile {
 public:
  // Throws PlaceFileError.
  explicit PlaceFile(const std::filesystem::path& path);

  // The bytes of the next place record, valid until the next call; null at
  // the end of the file. Throws PlaceFileError on a read error.
  const unsigned char* next() {
    if (position_ == filled_ && !refill()) return nullptr;
    const unsigned char* record = buffer_.data() + position_;
    position_ += recordsize;
    return record;
  }

  // The next place records, a whole number of them back to back, valid
  // until the next call, and the number of the first; empty at the end of
  // the file. Throws PlaceFileError on a read error.
  std::span<const unsigned char> nextblock(std::uint64_t& first) {
    if (position_ == filled_ && !refill()) return {};
    first = blockfirst_ + position_ / recordsize;
    const std::span<const unsigned char> block(buffer_.data() + position_, filled_ - position_);
    position_ = filled_;
    return block;
  }

  // Moves the scan to record number (the first place is record 3): the
  // next records handed out are that one and those behind it.
  void skipto(std::uint64_t number);
  // The bytes of record number (the first place is record 3) into out;
  // false when the file no longer holds it. Leaves the scan where it is,
  // and may be called from several threads at once. Throws PlaceFileError
  // on a read error.
  bool readrecord(std::uint64_t number, std::array<unsigned char, recordsize>& out) const;

  const std::filesystem::path& path() const { return path_; }
  // How many place records the file held when it was opened.
  std::uint64_t records() const { return records_; }
  // What the file was when it was opened: device, inode, size and times.
  const struct stat& identity() const { return identity_; }

  static constexpr std::size_t blockrecords = 1024;

 private:
  bool refill();

  std::filesystem::path path_;
  posix::Descriptor fd_;
  std::uint64_t records_ = 0;
  struct stat identity_ {};
  std::vector<unsigned char> buffer_;
  std::size_t position_ = 0;  // next record in the buffer
  std::size_t filled_ = 0;    // end of the whole records in the buffer
  std::size_t carried_ = 0;   // bytes of a part record behind them
  std::uint64_t offset_ = 0;  // of the next byte to read
  std::uint64_t blockfirst_ = 1;  // the number of the record at the buffer's start
  bool ended_ = false;
};

// Hands visit every place record of the file, with its number, in file
// order, a block at a time, until visit returns false.
template <typename Visit>
void eachrecord(PlaceFile& file, Visit visit) {
  while (true) {
    std::uint64_t first = 0;
    const auto block = file.nextblock(first);
    if (block.empty()) return;
    for (std::size_t at = 0; at < block.size(); at += recordsize) {
      if (!visit(first + at / recordsize, block.data() + at)) return;
    }
  }
}

// The header records that this program writes: a title and zeros.
std::array<unsigned char, headersize> placefileheader();

// A place record whose text fields are already CP936, each at most its
// field's width; encoderecord pads shorter ones with blanks.
using EncodedRecord = BasicPlaceRecord<std::string>;
std::array<unsigned char, recordsize> encoderecord(const EncodedRecord& record);

}  // namespace tessavon
