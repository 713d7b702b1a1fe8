// CSV tables with a header row, read row by row as they come (RFC 4180:
// fields split by commas, rows by LF or CR LF, quoted fields may hold
// commas, doubled quotes and line breaks). The text is UTF-8 (a byte order
// mark is passed over) or CP936 (GBK), as spreadsheets on Chinese Windows
// save CSV; every field is handed on as UTF-8. Memory is bounded by the
// longest row, and rows and fields are bounded too.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessavon {

enum class CsvEncoding { utf8, gbk };

// What is wrong with a CSV's encoding, for the advice a front end gives.
enum class EncodingFault {
  none,
  notutf8,        // read as UTF-8, it is not; it reads as GBK
  utf8asgbk,      // read as GBK, it is UTF-8 with characters beyond ASCII
};

// A fault in the CSV, with the line it stands on (the first line of a row
// that spans several) and, where there is one, the column's name.
class CsvError : public std::runtime_error {
 public:
  CsvError(std::size_t line, std::string column, const std::string& problem,
           EncodingFault encoding = EncodingFault::none);
  std::size_t line() const { return line_; }
  const std::string& column() const { return column_; }
  EncodingFault encoding() const { return encoding_; }

 private:
  std::size_t line_;
  std::string column_;
  EncodingFault encoding_;
};

struct CsvLimits {
  std::size_t fieldbytes = 4096;
  std::size_t rowbytes = 1 << 20;
  std::size_t fields = 1000;
};

class CsvReader {
 public:
  // Gives up to size bytes into buffer; 0 at the end. May throw.
  using Source = std::function<std::size_t(char* buffer, std::size_t size)>;

  // forceencoding: read GBK as GBK even where it reads as UTF-8.
  CsvReader(Source source, CsvEncoding encoding, bool forceencoding = false, CsvLimits limits = {});

  // The header row's titles. Throws CsvError when there is none.
  const std::vector<std::string>& header();

  // The next row after the header, or false at the end; blank lines are
  // passed over, unless blank lines are rows. Throws CsvError.
  bool next(std::vector<std::string>& row);

  // Makes a blank line after the header a row of one empty field, as
  // spreadsheets save an empty cell of a table of one column.
  void keepblanklines() { keepblank_ = true; }

  // The first line of the row last read.
  std::size_t line() const { return rowline_; }

 private:
  int get();
  void unget(int c) { pending_.push_back(static_cast<char>(c)); }
  bool rawrow(std::vector<std::string>& row);
  void decode(std::vector<std::string>& row) const;
  [[noreturn]] void fail(std::size_t field, const std::string& problem,
                         EncodingFault encoding = EncodingFault::none) const;

  Source source_;
  CsvEncoding encoding_;
  bool force_;
  CsvLimits limits_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  std::string pending_;  // bytes read ahead and given back, the last first
  bool started_ = false;
  std::size_t line_ = 1;
  std::size_t rowline_ = 1;
  std::vector<std::string> header_;
  bool haveheader_ = false;
  bool keepblank_ = false;
};

// The text a whole CSV table is, as a source.
CsvReader::Source csvsource(std::string_view text);

}  // namespace tessavon
