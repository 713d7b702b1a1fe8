/*
 * Checks PlaceFile, which opens a file whose records start after 228 bytes and reads them in
 * blocks of PlaceFile::blockrecords, through next(), nextblock(), skipto() and eachrecord().
 * Trailing bytes that make no whole record are ignored, and a header length that cannot fit is
 * refused. Failures to open or read surface as PlaceFileError with a fault and the path.
 * encoderecord and decoderecord are checked field by field. Files are written into a TempFolder,
 * and read failures are injected through posix::failcall.
 */
#include "placedata/placefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/support.h"

namespace tessavon {
namespace {

using testing::place;
using testing::placefilebytes;
using testing::TempFolder;
using testing::u8;

// Scans with next(), which yields a pointer to each record's bytes and null at the end, and
// returns every name decoded to UTF-8 with its blank padding kept.
std::vector<std::string> scannames(const std::filesystem::path& path) {
  std::vector<std::string> names;
  PlaceFile file(path);
  while (const unsigned char* record = file.next()) {
    names.push_back(u8(decoderecord(RecordBytes(record, recordsize)).name));
  }
  return names;
}

// Builds an expected decoded name, since decoding keeps the field's trailing blanks.
std::string padded(const std::string& name, std::size_t blanks) {
  return name + std::string(blanks, ' ');
}

// Names P0, P1 and so on, so a record's position can be checked from its name alone.
std::vector<EncodedRecord> numberedplaces(int count) {
  std::vector<EncodedRecord> places;
  for (int i = 0; i < count; ++i) places.push_back(place("P" + std::to_string(i), 30, 110));
  return places;
}

TEST(PlaceFile, FilesWithoutWholePlaceRecordsHaveNoPlaces) {
  TempFolder folder;
  // Header length 0 in front, so that only the size matters.
  for (const std::size_t size : {0u, 1u, 2u, 113u, 114u, 227u, 228u, 229u, 341u}) {
    // Zero bytes give a header length of 0. 113, 227 and 341 each fall one byte short of a record,
    // the header, or the header plus a record, and none reaches the 342 bytes one record needs.
    const auto path = folder.write("short.rar", std::string(size, '\0'));
    EXPECT_TRUE(scannames(path).empty()) << size << " bytes";
  }
}

TEST(PlaceFile, YieldsEveryWholeRecordInFileOrder) {
  TempFolder folder;
  const std::string bytes = placefilebytes({place("北京", 39.9, 116.39), place("上海", 31.2, 121.5),
                                            place("Z", 0, 0)});
  ASSERT_EQ(bytes.size(), 228u + 3 * 114);
  const std::vector<std::string> expected{padded("北京", 18), padded("上海", 18), padded("Z", 19)};

  EXPECT_EQ(scannames(folder.write("whole.rar", bytes)), expected);
  // Stray bytes and a last record cut short are no record.
  EXPECT_EQ(scannames(folder.write("stray.rar", bytes + std::string(50, 'x'))), expected);
  // 113 bytes are one short of a record, so the partial copy is dropped.
  EXPECT_EQ(scannames(folder.write("cut.rar", bytes + bytes.substr(228, 113))), expected);
}

TEST(PlaceFile, ReadsAcrossBlocks) {
  TempFolder folder;
  // Two full blocks and seven records more, so the scan crosses two block boundaries and ends in a
  // partial block; the trailing xyz is too short to be a record.
  const int count = 2 * PlaceFile::blockrecords + 7;
  const auto path = folder.write("many.rar", placefilebytes(numberedplaces(count)) + "xyz");
  const auto names = scannames(path);
  ASSERT_EQ(names.size(), static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Names are P plus the index, padded to 20 bytes; P1030, for example, has four digits and 15
    // blanks.
    ASSERT_EQ(names[i], padded("P" + std::to_string(i), 19 - std::to_string(i).size()));
  }
}

// The scan moved to a record goes on from there, across blocks, to the
// end, each record under its own number; moved past the end it has none;
// moved back it reads them again.
TEST(PlaceFile, SkipsToARecord) {
  TempFolder folder;
  const int count = 2 * PlaceFile::blockrecords + 7;
  PlaceFile file(folder.write("many.rar", placefilebytes(numberedplaces(count)) + "xyz"));
  // Reads from where the scan stands to the end, checking that each record number eachrecord
  // passes maps through placeof to the index in the name.
  auto rest = [&file] {
    std::vector<std::string> names;
    eachrecord(file, [&names](std::uint64_t number, const unsigned char* record) {
      const std::string name = u8(decoderecord(RecordBytes(record, recordsize)).name);
      const std::string place = std::to_string(placeof(number));
      EXPECT_EQ(name, padded("P" + place, 19 - place.size())) << "record " << number;
      names.push_back(name);
      return true;
    });
    return names;
  };
  EXPECT_EQ(rest().size(), static_cast<std::size_t>(count));
  // The order matters: count and count + 5 leave the scan at or past the end, and 500 then checks
  // that moving back reads again.
  for (const int first : {count - 1, 1030, 3, count, count + 5, 500}) {
    file.skipto(recordof(static_cast<std::uint64_t>(first)));
    const auto names = rest();
    // count - first records remain, clamped to 0 for positions at or past the end.
    ASSERT_EQ(names.size(), static_cast<std::size_t>(std::max(0, count - first))) << first;
    if (!names.empty()) {
      EXPECT_EQ(names.front(), padded("P" + std::to_string(first), 19 - std::to_string(first).size()));
    }
  }
}

// A text field without its padding: only the blanks at its end go, found
// a word at a time, whatever the field's length and where they begin.
TEST(PlaceFile, UnpaddedTakesOffTheBlanksAtTheEndOnly) {
  for (std::size_t width = 0; width <= 20; ++width) {
    for (std::size_t text = 0; text <= width; ++text) {
      std::string field(width, ' ');
      // Every third character inside the text is a blank, so blanks followed by text must survive.
      for (std::size_t i = 0; i < text; ++i) field[i] = i % 3 == 1 ? ' ' : static_cast<char>('a' + i);
      const auto bytes = std::span(reinterpret_cast<const unsigned char*>(field.data()), field.size());
      std::size_t end = field.size();
      while (end > 0 && field[end - 1] == ' ') --end;
      EXPECT_EQ(unpadded(bytes).size(), end) << "\"" << field << "\"";
      // The result is a view into the same bytes, starting where the field does.
      EXPECT_EQ(unpadded(bytes).data(), bytes.data());
    }
  }
}

TEST(PlaceFile, HeaderTextLongerThanItsRecordIsAnError) {
  TempFolder folder;
  struct Case {
    std::uint16_t length;
    std::size_t size;
    bool fails;
  };
  // The first two bytes give the header text's length, low byte first. 112 is the largest
  // accepted, 114 with those two bytes, and 113 fails whatever the file's size. A 2-byte file with
  // length 0 is a valid file without places.
  const Case cases[] = {{112, 228 + 114, false}, {113, 228 + 114, true}, {65535, 228 + 114, true},
                        {113, 2, true},          {0, 2, false}};
  for (const auto& [length, size, fails] : cases) {
    std::string bytes(size, ' ');
    bytes[0] = static_cast<char>(length & 0xFF);
    bytes[1] = static_cast<char>(length >> 8);
    const auto path = folder.write("header.rar", bytes);
    if (!fails) {
      // A 342-byte file holds one record: (342 - 228) / 114.
      EXPECT_EQ(scannames(path).size(), size >= 228 ? (size - 228) / 114 : 0) << length;
      continue;
    }
    try {
      PlaceFile file(path);
      ADD_FAILURE() << "header length " << length << " was accepted";
    } catch (const PlaceFileError& error) {
      EXPECT_EQ(error.fault(), PlaceFileFault::badheader);
      EXPECT_EQ(error.path(), path);
      EXPECT_EQ(std::string(error.what()), path.string() + ": not a place file");
    }
  }
}

TEST(PlaceFile, FilesThatCannotBeReadAreErrorsThatNameThem) {
  TempFolder folder;
  // A FIFO, a symlink to itself and a directory, all under .rar names, so only the kind of file
  // decides the fault.
  const auto fifo = folder.path() / "fifo.rar";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto loop = folder.path() / "loop.rar";
  std::filesystem::create_symlink(loop, loop);
  std::filesystem::create_directory(folder.path() / "folder.rar");

  struct Case {
    std::filesystem::path path;
    PlaceFileFault fault;
  };
  const Case cases[] = {
      {folder.path() / "missing.rar", PlaceFileFault::notfound},
      {folder.path() / "no" / "such" / "folder.rar", PlaceFileFault::notfound},
      {folder.path() / "folder.rar", PlaceFileFault::notregular},
      {fifo, PlaceFileFault::notregular},  // must not block
      {loop, PlaceFileFault::readerror},
  };
  for (const auto& [path, fault] : cases) {
    try {
      PlaceFile file(path);
      ADD_FAILURE() << path << " opened";
    } catch (const PlaceFileError& error) {
      EXPECT_EQ(error.fault(), fault) << path;
      EXPECT_EQ(error.path(), path);
      // what() begins with the path and a colon, followed by the reason.
      EXPECT_TRUE(std::string(error.what()).starts_with(path.string() + ": ")) << error.what();
    }
  }
  // Opening must not create the missing file.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing.rar")) << "nothing is created";
}

TEST(PlaceFile, UnreadableFileIsAnError) {
  TempFolder folder;
  // The folder is opened to everyone so the child's user can reach the file, leaving only the
  // file's own mode to refuse it.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  const auto path = folder.write("locked.rar", placefilebytes({}));
  std::filesystem::permissions(path, std::filesystem::perms::none);
  // Root reads every file: try it as nobody, in a child process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Every exit in the child goes through _exit, which runs no destructors or exit handlers, so
  // TempFolder's cleanup and the test framework stay with the parent; only the status reaches it.
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    try {
      PlaceFile file(path);
    } catch (const PlaceFileError& error) {
      ::_exit(error.fault() == PlaceFileFault::noaccess ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened, 2: another fault, 3: could not become nobody";
}

// A read that fails halfway through the file is an error naming it, not
// the end of the places.
TEST(PlaceFile, ReadErrorHalfwayIsAnError) {
  TempFolder folder;
  // Three full blocks, so a read is still needed after the first block.
  std::vector<EncodedRecord> places(3 * PlaceFile::blockrecords, testing::place("甲", 1, 1));
  const auto path = folder.write("big.rar", placefilebytes(places));
  PlaceFile file(path);
  std::uint64_t first = 0;
  // The first block was read on open, so no read happens here and the injected failure hits the
  // next one.
  EXPECT_FALSE(file.nextblock(first).empty());  // read when the file was opened
  EXPECT_EQ(first, firstplacerecord);
  // Makes a coming read fail with EIO; the message is that errno's standard text after the path.
  posix::failcall(posix::Call::read, 1, EIO);
  try {
    file.nextblock(first);
    ADD_FAILURE() << "a failed read ended the scan";
  } catch (const PlaceFileError& error) {
    EXPECT_EQ(error.fault(), PlaceFileFault::readerror);
    EXPECT_EQ(std::string(error.what()), path.string() + ": Input/output error");
  }
  // Cleared so the injected failure cannot reach other tests.
  posix::clearfailures();
}

TEST(PlaceFile, FileCutShortDuringTheScanEndsIt) {
  TempFolder folder;
  // Five blocks of records; the file is cut after the tenth record, while the first block is
  // already in memory.
  const int count = 5 * PlaceFile::blockrecords;
  const auto path = folder.write("shrinking.rar", placefilebytes(numberedplaces(count)));
  PlaceFile file(path);
  int seen = 0;
  while (file.next()) {
    if (++seen == 10) {
      // Another program cuts the file in the middle of the third block.
      std::filesystem::resize_file(path, 228 + (2 * PlaceFile::blockrecords + 100) * 114 + 50);
    }
  }
  // Only whole records before the cut count: two blocks plus 100, with the 50 stray bytes dropped.
  EXPECT_EQ(seen, 2 * PlaceFile::blockrecords + 100);
}

TEST(PlaceFile, FileReplacedDuringTheScanIsReadToItsEnd) {
  TempFolder folder;
  const int count = 3 * PlaceFile::blockrecords;
  const auto path = folder.write("diming.rar", placefilebytes(numberedplaces(count)));
  const auto other = folder.write("other.rar", placefilebytes({place("X", 1, 1)}));
  PlaceFile file(path);
  int seen = 0;
  while (file.next()) {
    // Another program puts a new file in its place: the open one goes on.
    if (++seen == 10) std::filesystem::rename(other, path);
  }
  // All records of the first file are read and none of the file renamed over it, as the open file
  // keeps reading what it opened.
  EXPECT_EQ(seen, count);
}

TEST(PlaceRecord, EveryFieldSurvivesEncodeAndDecode) {
  EncodedRecord record;
  record.head_number = -12345;
  record.head_value = {1, 2, 3, 4, 0xFD, 0xFE, 0xFF, 0};
  record.head_text = "\xD6\xD0\xB9\xFA";  // 中国
  record.name = "  \xB1\xB1\xBE\xA9";     // blanks in front stay
  record.latitude = 7980.0f;
  record.longitude = -23278.5f;
  record.tail_number = 32767;
  record.note1 = "note one";
  record.note2 = std::string(18, 'x');
  record.note3 = "";
  // encoderecord gives the record's bytes, which decoderecord reads back into a PlaceRecord.
  const auto bytes = encoderecord(record);
  const PlaceRecord decoded = decoderecord(bytes);

  EXPECT_EQ(decoded.head_number, -12345);
  EXPECT_EQ(decoded.head_value, record.head_value);
  EXPECT_EQ(u8(decoded.head_text), padded("中国", 18));
  EXPECT_EQ(u8(decoded.name), padded("  北京", 16));
  EXPECT_EQ(decoded.latitude, 7980.0f);
  EXPECT_EQ(decoded.longitude, -23278.5f);
  EXPECT_EQ(decoded.tail_number, 32767);
  // Note fields are 18 bytes: 8 of text and 10 blanks here; 18 x's fill note2 exactly, and an
  // empty note3 is all blanks.
  EXPECT_EQ(u8(decoded.note1), padded("note one", 10));
  EXPECT_EQ(u8(decoded.note2), std::string(18, 'x'));
  EXPECT_EQ(u8(decoded.note3), std::string(18, ' '));

  // The layout, byte for byte: little-endian numbers, blank padding.
  EXPECT_EQ(bytes[0], 0xC7);
  // head_number -12345 is 0xCFC7 in 16-bit two's complement, stored low byte first at the record's
  // start.
  EXPECT_EQ(bytes[1], 0xCF);
  // The name field starts at offset 30 with the leading blanks and CP936 bytes as given, then
  // blank padding.
  EXPECT_EQ(std::memcmp(bytes.data() + 30, "  \xB1\xB1\xBE\xA9      ", 12), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 50, "\x00\x60\xF9\x45", 4), 0);  // 7980.0f
  // The record's last byte is a blank, so the padding runs to its very end.
  EXPECT_EQ(bytes[113], ' ');
}

}  // namespace
}  // namespace tessavon
