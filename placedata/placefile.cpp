#include "placedata/placefile.h"

#include <linux/magic.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "placedata/cp936.h"

namespace tessavon {

namespace {

std::uint16_t readu16(std::span<const unsigned char> bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t readu32(std::span<const unsigned char> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void writeu16(unsigned char* out, std::uint16_t value) {
  out[0] = static_cast<unsigned char>(value & 0xFF);
  out[1] = static_cast<unsigned char>(value >> 8);
}

void writeu32(unsigned char* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

PlaceFileError openerror(const std::filesystem::path& path, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return {path, PlaceFileFault::notfound, "no such file"};
    case EACCES:
    case EPERM:
      return {path, PlaceFileFault::noaccess, "permission denied"};
    default:
      return {path, PlaceFileFault::readerror, std::strerror(error)};
  }
}

}  // namespace

PlaceFileError::PlaceFileError(std::filesystem::path path, PlaceFileFault fault,
                               const std::string& reason)
    : std::runtime_error(path.string() + ": " + reason),
      path_(std::move(path)),
      fault_(fault),
      reason_(reason) {}

float storedcoordinate(RecordBytes record, Field field) {
  return std::bit_cast<float>(readu32(fieldbytes(record, field)));
}

PlaceRecord decoderecord(RecordBytes record) {
  PlaceRecord place;
  place.head_number = static_cast<std::int16_t>(readu16(fieldbytes(record, fields::head_number)));
  const auto value = fieldbytes(record, fields::head_value);
  std::copy(value.begin(), value.end(), place.head_value.begin());
  place.head_text = decodefield(fieldbytes(record, fields::head_text));
  place.name = decodefield(fieldbytes(record, fields::name));
  place.latitude = storedcoordinate(record, fields::latitude);
  place.longitude = storedcoordinate(record, fields::longitude);
  place.tail_number = static_cast<std::int16_t>(readu16(fieldbytes(record, fields::tail_number)));
  place.note1 = decodefield(fieldbytes(record, fields::note1));
  place.note2 = decodefield(fieldbytes(record, fields::note2));
  place.note3 = decodefield(fieldbytes(record, fields::note3));
  return place;
}

PlaceFile::PlaceFile(const std::filesystem::path& path) : path_(path) {
  // Non-blocking, so that a FIFO cannot hold the open; it is turned away
  // below with everything else that is not a regular file.
  fd_.reset(posix::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
  if (!fd_.valid()) throw openerror(path, errno);
  struct stat info {};
  if (posix::fstat(fd_.get(), &info) != 0) throw openerror(path, errno);
  if (S_ISDIR(info.st_mode)) {
    throw PlaceFileError(path, PlaceFileFault::notregular, "is a folder, not a place file");
  }
  if (!S_ISREG(info.st_mode)) {
    throw PlaceFileError(path, PlaceFileFault::notregular, "is not a regular file");
  }
  // The kernel's own files (/proc/kmsg) may never end, or never hold still.
  const long filesystem = posix::filesystemtype(fd_.get());
  if (filesystem == PROC_SUPER_MAGIC || filesystem == SYSFS_MAGIC) {
    throw PlaceFileError(path, PlaceFileFault::notregular, "is a file of the kernel's, not a place file");
  }
  posix::setblocking(fd_.get());
  identity_ = info;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  records_ = size > headersize ? (size - headersize) / recordsize : 0;

  buffer_.resize(blockrecords * recordsize);
  refill();
  if (filled_ + carried_ >= 2) {
    const std::size_t length = readu16(std::span(buffer_).first(2));
    if (length > maxheadertext) {
      // Its first record cannot be a header: no place file of this layout,
      // whatever it holds (a CSV table, say).
      throw PlaceFileError(path, PlaceFileFault::badheader, "not a place file");
    }
  }
  position_ = filled_ >= headersize ? headersize : filled_;
}

bool PlaceFile::refill() {
  if (ended_) return false;
  std::memmove(buffer_.data(), buffer_.data() + filled_, carried_);
  std::size_t have = carried_;
  blockfirst_ = (offset_ - carried_) / recordsize + 1;
  while (have < buffer_.size()) {
    const ssize_t got =
        posix::pread(fd_.get(), buffer_.data() + have, buffer_.size() - have, static_cast<off_t>(offset_));
    if (got < 0) throw PlaceFileError(path_, PlaceFileFault::readerror, posix::errortext(errno));
    if (got == 0) {
      ended_ = true;
      break;
    }
    have += static_cast<std::size_t>(got);
    offset_ += static_cast<std::uint64_t>(got);
  }
  filled_ = have - have % recordsize;
  carried_ = have - filled_;
  position_ = 0;
  return filled_ > 0;
}

void PlaceFile::skipto(std::uint64_t number) {
  offset_ = (number - 1) * recordsize;
  position_ = filled_ = carried_ = 0;
  ended_ = false;
}

bool PlaceFile::readrecord(std::uint64_t number, std::array<unsigned char, recordsize>& out) const {
  const auto offset = static_cast<off_t>((number - 1) * recordsize);
  std::size_t have = 0;
  while (have < recordsize) {
    const ssize_t got = posix::pread(fd_.get(), out.data() + have, recordsize - have,
                                     offset + static_cast<off_t>(have));
    if (got < 0) throw PlaceFileError(path_, PlaceFileFault::readerror, posix::errortext(errno));
    if (got == 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

std::span<const unsigned char> unpadded(std::span<const unsigned char> field) {
  // Eight bytes at a time from the end: the last byte that is no blank is
  // the last in memory of a word's bytes that differ from blanks.
  constexpr std::uint64_t blanks = 0x2020202020202020ull;
  std::size_t end = field.size();
  while (end >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, field.data() + end - 8, 8);
    if (word != blanks) {
      const int past = std::endian::native == std::endian::little ? std::countl_zero(word ^ blanks)
                                                                   : std::countr_zero(word ^ blanks);
      return field.first(end - static_cast<std::size_t>(past) / 8);
    }
    end -= 8;
  }
  while (end > 0 && field[end - 1] == ' ') --end;
  return field.first(end);
}

std::array<unsigned char, headersize> placefileheader() {
  static constexpr char title[] = "Tessavon place table";
  std::array<unsigned char, headersize> header{};
  writeu16(header.data(), sizeof title - 1);
  std::memcpy(header.data() + 2, title, sizeof title - 1);
  return header;
}

std::array<unsigned char, recordsize> encoderecord(const EncodedRecord& record) {
  std::array<unsigned char, recordsize> out{};
  auto text = [&out](Field field, const std::string& bytes) {
    std::memset(out.data() + field.offset, ' ', field.width);
    std::memcpy(out.data() + field.offset, bytes.data(), std::min(bytes.size(), field.width));
  };
  writeu16(out.data() + fields::head_number.offset,
           static_cast<std::uint16_t>(record.head_number));
  std::copy(record.head_value.begin(), record.head_value.end(),
            out.begin() + static_cast<std::ptrdiff_t>(fields::head_value.offset));
  text(fields::head_text, record.head_text);
  text(fields::name, record.name);
  writeu32(out.data() + fields::latitude.offset, std::bit_cast<std::uint32_t>(record.latitude));
  writeu32(out.data() + fields::longitude.offset, std::bit_cast<std::uint32_t>(record.longitude));
  writeu16(out.data() + fields::tail_number.offset,
           static_cast<std::uint16_t>(record.tail_number));
  text(fields::note1, record.note1);
  text(fields::note2, record.note2);
  text(fields::note3, record.note3);
  return out;
}

bool samefile(const struct stat& a, const struct stat& b) {
  auto sametime = [](const struct timespec& x, const struct timespec& y) {
    return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
  };
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && sametime(a.st_mtim, b.st_mtim) &&
         sametime(a.st_ctim, b.st_ctim);
}

}  // namespace tessavon
