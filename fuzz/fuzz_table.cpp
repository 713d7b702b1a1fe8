// diming geocode and reverse over a table of any bytes, in every format:
// a table that is read at all comes back with every row, in its order (all
// of them as CSV; those that found a place as places), and the written
// table reads back: CSV by the CSV reader, JSON with no key twice in an
// object, KML by libxml2.
// Input: one byte of options (bit 0 reverse, bits 1-3 the format, bit 4
// --encoding gbk, bit 5 --excel-safe), then the table.
#include <libxml/parser.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "geocode/table.h"
#include "placedata/cp936.h"
#include "placedata/files.h"
#include "placedata/placefile.h"
#include "placedata/text.h"

using namespace tessavon;

namespace {

// A place file of a few places, some of one name, in a memory file.
std::string placefile() {
  struct Named {
    const char16_t* name;
    double latitude, longitude;
    const char16_t* province;
    const char16_t* city;
  };
  const Named places[] = {
      {u"城关镇", 33.7, 105.7, u"甘肃", u"陇南"}, {u"城关镇", 34.6, 112.4, u"河南", u"洛阳"},
      {u"北京", 39.9, 116.4, u"北京", u"北京"},   {u"杭州", 30.3, 120.2, u"浙江", u"杭州"},
      {u"周庄镇", 31.1, 120.8, u"江苏", u"苏州"}, {u"长沙", 28.2, 112.9, u"湖南", u"长沙"},
  };
  const auto header = placefileheader();
  std::string bytes(header.begin(), header.end());
  for (const Named& each : places) {
    EncodedRecord record;
    record.name = encodecp936(each.name).bytes;
    record.note1 = encodecp936(each.province).bytes;
    record.note2 = encodecp936(each.city).bytes;
    record.latitude = static_cast<float>(each.latitude * 200);
    record.longitude = static_cast<float>(each.longitude * 200);
    const auto encoded = encoderecord(record);
    bytes.append(encoded.begin(), encoded.end());
  }
  return bytes;
}

std::string memoryfile(const char* name, std::string_view bytes) {
  const int fd = ::memfd_create(name, 0);
  if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

std::string readall(const std::filesystem::path& path) {
  InputFile file(path.string());
  std::string bytes;
  char buffer[1 << 16];
  for (std::size_t got; (got = file.read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  return bytes;
}

// Whether a JSON text parses with no key twice in any one object.
bool uniquekeys(const std::string& text) {
  std::vector<std::set<std::string>> objects;
  bool twice = false;
  const auto parsed = nlohmann::json::parse(
      text,
      [&](int, nlohmann::json::parse_event_t event, nlohmann::json& value) {
        if (event == nlohmann::json::parse_event_t::object_start) objects.emplace_back();
        if (event == nlohmann::json::parse_event_t::object_end) objects.pop_back();
        if (event == nlohmann::json::parse_event_t::key) twice = twice || !objects.back().insert(value.get<std::string>()).second;
        return true;
      },
      false);
  return !parsed.is_discarded() && !twice;
}

constexpr CsvLimits generous{1 << 20, 1 << 24, 2000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string places = memoryfile("places", placefile());
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-table-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  const Format formats[] = {Format::csv, Format::json, Format::jsonl, Format::geojson, Format::kml};
  const bool reverse = data[0] & 1;
  const Format format = formats[((data[0] >> 1) & 7) % 5];
  const std::string_view table(reinterpret_cast<const char*>(data) + 1, size - 1);

  TableJob job;
  job.input = memoryfile("table", table);
  job.output = (folder / "out").string();
  job.report = (folder / "report.csv").string();
  job.placefile = places;
  job.format = format;
  job.encoding = data[0] & 16 ? CsvEncoding::gbk : CsvEncoding::utf8;
  job.excelsafe = data[0] & 32;
  TableCounts counts;
  try {
    counts = reverse ? reversetable(job) : geocodetable(job);
  } catch (const CsvError&) {
    ::close(std::stoi(job.input.substr(job.input.rfind('/') + 1)));
    return 0;  // not a table that can be read: nothing written
  }
  ::close(std::stoi(job.input.substr(job.input.rfind('/') + 1)));
  const std::size_t placed = counts.unique + counts.ambiguous;
  if (counts.rows != placed + counts.hintconflicts + counts.notfound) std::abort();

  // The table as read: its rows, a blank line one of empty cells.
  CsvReader input(csvsource(table), job.encoding, false, {1 << 16, 1 << 20, 1000});
  input.keepblanklines();
  const std::vector<std::string> titles = input.header();
  std::vector<std::vector<std::string>> rows;
  for (std::vector<std::string> row; input.next(row);) {
    if (row.size() == 1 && row[0].empty()) row.resize(titles.size());
    rows.push_back(row);
  }
  if (rows.size() != counts.rows) std::abort();

  const std::string out = readall(job.output);
  if (format == Format::csv) {
    CsvReader back(csvsource(out), CsvEncoding::utf8, false, generous);
    const std::size_t width = back.header().size();
    std::size_t count = 0;
    for (std::vector<std::string> row; back.next(row); ++count) {
      if (count >= rows.size() || row.size() != width) std::abort();
      // The row's own cells first, as they were.
      if (!job.excelsafe && !std::equal(rows[count].begin(), rows[count].end(), row.begin())) std::abort();
    }
    if (count != rows.size()) std::abort();
  } else if (format == Format::kml) {
    xmlDoc* doc = xmlReadMemory(out.data(), static_cast<int>(out.size()), "out.kml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (!doc) std::abort();
    xmlFreeDoc(doc);
  } else {
    std::vector<std::string> objects;
    if (format == Format::jsonl) {
      for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        if (end == std::string::npos) std::abort();
        objects.push_back(out.substr(at, end - at));
        at = end + 1;
      }
    } else {
      if (!uniquekeys(out)) std::abort();
      const auto whole = nlohmann::json::parse(out);
      const auto& list = format == Format::geojson ? whole.at("features") : whole;
      for (const auto& each : list) objects.push_back((format == Format::geojson ? each.at("properties") : each).dump());
    }
    // The places, in the order of the rows they came from.
    if (objects.size() != (reverse ? counts.unique : placed)) std::abort();
    std::size_t row = 0;
    for (const std::string& object : objects) {
      if (!uniquekeys(object)) std::abort();
      const auto values = nlohmann::json::parse(object);
      while (row < rows.size() && values.at(titles.front()) != rows[row].front()) ++row;
      if (row == rows.size()) std::abort();
      ++row;
    }
  }
  return 0;
}
