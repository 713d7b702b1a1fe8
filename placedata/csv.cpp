/*
 * Reads CSV bytes from a Source into a fixed buffer, splits them into rows of fields in rawrow,
 * and then has decode check each field against the chosen encoding and convert GBK fields to
 * UTF-8. header() must read the first row before any other, because next() calls it first and
 * fail() names a column only once haveheader_ is set. Bytes that are read ahead are pushed onto
 * pending_, and get() returns them before the buffer. Every fault throws a CsvError carrying the
 * first line of the row and, when known, the column's title.
 */
#include "placedata/csv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "placedata/cp936.h"
#include "placedata/text.h"

namespace tessavon {

namespace {

// How many bytes one call to the source is asked for; the field fast path in rawrow scans no more
// than this at a time.
constexpr std::size_t chunkbytes = 1 << 16;

// Lists bytes for messages, for example "0xC4 0xE3".
std::string bytenames(std::string_view bytes) {
  std::string names;
  for (const char c : bytes) {
    char name[8];
    std::snprintf(name, sizeof name, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    names += (names.empty() ? "" : " ") + std::string(name);
  }
  return names;
}

bool isascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The first byte sequence of a field that CP936 does not decode, or empty:
// a lead byte with the byte that cannot follow it, or a byte that is no
// character.
std::string_view badgbk(std::string_view field) {
  const Bytes bytes(reinterpret_cast<const unsigned char*>(field.data()), field.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t start = i;
    if (decodecharacter(bytes, i) != 0xFFFD) continue;
    // A lead byte at the very end of the field shows as one byte, because substr stops at the
    // field's end.
    const bool lead = bytes[start] >= 0x81 && bytes[start] <= 0xFE;
    return field.substr(start, lead ? 2 : 1);
  }
  return {};
}

}  // namespace

CsvError::CsvError(std::size_t line, std::string column, const std::string& problem,
                   EncodingFault encoding)
    : std::runtime_error("line " + std::to_string(line) +
                         (column.empty() ? "" : ", column " + shown(column)) + ": " + problem),
      line_(line),
      column_(std::move(column)),
      encoding_(encoding) {}

CsvReader::CsvReader(Source source, CsvEncoding encoding, bool forceencoding, CsvLimits limits)
    : source_(std::move(source)), encoding_(encoding), force_(forceencoding), limits_(limits),
      buffer_(chunkbytes) {}

// pending_ is popped from the back, so the byte given back last is read first; ended_ stops the
// source from being called again once it has returned 0.
int CsvReader::get() {
  if (!pending_.empty()) {
    const auto c = static_cast<unsigned char>(pending_.back());
    pending_.pop_back();
    return c;
  }
  if (position_ == filled_) {
    if (ended_) return -1;
    filled_ = source_(buffer_.data(), buffer_.size());
    position_ = 0;
    if (filled_ == 0) {
      ended_ = true;
      return -1;
    }
  }
  return static_cast<unsigned char>(buffer_[position_++]);
}

bool CsvReader::rawrow(std::vector<std::string>& row) {
  if (!started_) {
    started_ = true;
    // A byte order mark says UTF-8; it is no part of the first title.
    if (encoding_ == CsvEncoding::utf8) {
      std::string start;
      for (int k = 0; k < 3; ++k) {
        const int byte = get();
        if (byte < 0) break;
        start.push_back(static_cast<char>(byte));
      }
      // The bytes are given back in reverse so that get returns them in their order; a file
      // shorter than three bytes is given back whole.
      if (start != "\xEF\xBB\xBF") {
        for (auto it = start.rbegin(); it != start.rend(); ++it) unget(static_cast<unsigned char>(*it));
      }
    }
  }
  int c = get();
  // After the header, a line break at the start of a row is a row of one empty field; a CR LF pair
  // is taken as one break.
  if (keepblank_ && haveheader_ && (c == '\n' || c == '\r')) {
    row.assign(1, std::string());
    rowline_ = line_++;
    if (c == '\r' && (c = get()) >= 0 && c != '\n') unget(c);
    return true;
  }
  // Blank lines are skipped, but only LF advances line_ here.
  while (c == '\n' || c == '\r') {
    if (c == '\n') ++line_;
    c = get();
  }
  if (c < 0) return false;
  row.clear();
  rowline_ = line_;
  std::size_t rowbytes = 0;
  std::string field;
  // Bytes added to the field, with the limit that the first of them past
  // one crosses named.
  auto addbytes = [&](const char* bytes, std::size_t count) {
    // The min keeps the room at zero once a limit is passed, so it cannot wrap. When both limits
    // are crossed, the field limit is named only if its room was no larger: with fieldbytes 4096,
    // a field of 4090 bytes and count 10, fieldroom is 6 and the field error is thrown.
    const std::size_t fieldroom = limits_.fieldbytes - std::min(limits_.fieldbytes, field.size());
    const std::size_t rowroom = limits_.rowbytes - std::min(limits_.rowbytes, rowbytes);
    field.append(bytes, count);
    rowbytes += count;
    if (count > fieldroom && fieldroom <= rowroom) {
      fail(row.size(), "the field is longer than " + std::to_string(limits_.fieldbytes) +
                           " bytes, more than any place field holds");
    }
    if (count > rowroom) {
      fail(row.size(), "the row is longer than " + std::to_string(limits_.rowbytes) + " bytes");
    }
  };
  auto add = [&](int byte) {
    const char b = static_cast<char>(byte);
    addbytes(&b, 1);
  };
  while (true) {
    field.clear();
    if (c == '"') {
      while (true) {
        c = get();
        if (c < 0) fail(row.size(), "a quoted field is not closed");
        // A doubled quote adds one quote; a lone quote ends the field, leaving c as the byte after
        // it.
        if (c == '"') {
          c = get();
          if (c != '"') break;
        } else if (c == '\n') {
          ++line_;
        }
        add(c);
      }
      if (c >= 0 && c != ',' && c != '\r' && c != '\n') {
        fail(row.size(), "text after the closing quote of a field");
      }
    } else {
      while (c >= 0 && c != ',' && c != '\r' && c != '\n') {
        add(c);
        // The bulk copy runs only when pending_ is empty, because only then does position_ point
        // at the next byte; it stops at a delimiter without consuming it.
        if (pending_.empty()) {  // the rest of the field that is in the buffer, at once
          const char* const begin = buffer_.data() + position_;
          const char* const end = buffer_.data() + filled_;
          const char* const stop =
              std::find_if(begin, end, [](char byte) { return byte == ',' || byte == '\r' || byte == '\n'; });
          addbytes(begin, static_cast<std::size_t>(stop - begin));
          position_ += static_cast<std::size_t>(stop - begin);
        }
        c = get();
      }
    }
    // This is checked before the push, so a row never holds more than limits_.fields fields.
    if (row.size() == limits_.fields) {
      fail(row.size(), "the row has more than " + std::to_string(limits_.fields) + " fields");
    }
    row.push_back(field);
    if (c == ',') {
      c = get();
      continue;
    }
    // A CR alone also ends the row.
    if (c == '\r') {  // CR LF, or a CR alone
      c = get();
      if (c >= 0 && c != '\n') unget(c);
      c = '\n';
    }
    if (c == '\n') ++line_;
    return true;
  }
}

void CsvReader::decode(std::vector<std::string>& row) const {
  if (encoding_ == CsvEncoding::utf8) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::size_t bad = invalidutf8(row[i]);
      if (bad == std::string::npos) continue;
      // The notutf8 fault is given only when the whole field would read as CP936.
      const bool gbk = badgbk(row[i]).empty();
      fail(i, "byte " + bytenames(row[i].substr(bad, 1)) + " is not UTF-8",
           gbk ? EncodingFault::notutf8 : EncodingFault::none);
    }
    return;
  }
  // GBK text that is valid UTF-8 with characters beyond ASCII is almost
  // surely UTF-8: CP936 pairs seldom form UTF-8 sequences, whole rows of
  // them never.
  if (!force_ && std::any_of(row.begin(), row.end(), [](const std::string& f) { return !isascii(f); }) &&
      std::all_of(row.begin(), row.end(),
                  [](const std::string& f) { return invalidutf8(f) == std::string::npos; })) {
    std::string sample;
    for (const auto& f : row) {
      if (!isascii(f)) {
        sample = f;
        break;
      }
    }
    // A field index of -1 is never below header_.size(), so the message names no column.
    fail(static_cast<std::size_t>(-1),
         "the text is UTF-8 (" + quotedshown(sample) + "), not GBK (CP936) as it is read",
         EncodingFault::utf8asgbk);
  }
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (isascii(row[i])) continue;
    if (const std::string_view bad = badgbk(row[i]); !bad.empty()) {
      fail(i, (bad.size() == 1 ? "byte " + bytenames(bad) + " is" : "bytes " + bytenames(bad) + " are") +
                  " not GBK (CP936)");
    }
    // Decoding happens only after badgbk has found no bad sequence, so no U+FFFD enters the output
    // from bad bytes.
    row[i] = toutf8(decodecp936(Bytes(reinterpret_cast<const unsigned char*>(row[i].data()), row[i].size())));
  }
}

void CsvReader::fail(std::size_t field, const std::string& problem, EncodingFault encoding) const {
  std::string column;
  // An empty title is shown as the column's 1-based number; faults in the header row itself name
  // no column, because haveheader_ is still false.
  if (haveheader_ && field < header_.size()) {
    column = header_[field].empty() ? std::to_string(field + 1) : header_[field];
  }
  throw CsvError(rowline_, column, problem, encoding);
}

const std::vector<std::string>& CsvReader::header() {
  if (!haveheader_) {
    if (!rawrow(header_)) throw CsvError(1, "", "the header row is missing");
    decode(header_);
    haveheader_ = true;
  }
  return header_;
}

bool CsvReader::next(std::vector<std::string>& row) {
  // The header is read first, so the first call to next never returns the header as a row.
  header();
  if (!rawrow(row)) return false;
  decode(row);
  return true;
}

CsvReader::Source csvsource(std::string_view text) {
  // The mutable copy of the view is consumed as it is read; the text it views must outlive the
  // reader.
  return [text](char* buffer, std::size_t size) mutable {
    const std::size_t count = std::min(size, text.size());
    std::memcpy(buffer, text.data(), count);
    text.remove_prefix(count);
    return count;
  };
}

}  // namespace tessavon
