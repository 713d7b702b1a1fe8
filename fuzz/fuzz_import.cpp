// diming import over arbitrary CSV text, in either encoding, with the
// import's options. What imports must export and import again to the same
// bytes, and every writer's output must read back: JSON and GeoJSON by
// nlohmann-json, KML by libxml2, the lookup's CSV by the import.
// Input: one byte of options (bit 0 --truncate, 1 --encoding gbk,
// 2 --skip-unknown, 3 --force-encoding), then the CSV.
#include <libxml/parser.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "placedata/placecsv.h"
#include "placedata/placefile.h"
#include "tests/placelist.h"
#include "writers/writers.h"

using namespace tessavon;

namespace {

std::string written(PlaceFile& file, Format format, const WriterOptions& options) {
  std::ostringstream out;
  everyplace(file, *makewriter(format, out, options));
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ImportOptions options;
  options.truncate = data[0] & 1;
  options.encoding = data[0] & 2 ? CsvEncoding::gbk : CsvEncoding::utf8;
  options.skipunknown = data[0] & 4;
  options.forceencoding = data[0] & 8;
  options.warn = [](std::size_t line, const std::string&) {
    if (line == 0) std::abort();
  };
  const std::string_view csv(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string placefile;
  try {
    placefile = importcsv(csv, options);
  } catch (const CsvError& error) {
    if (error.line() == 0) std::abort();
    return 0;
  }
  if (placefile.size() < headersize || (placefile.size() - headersize) % recordsize != 0) {
    std::abort();
  }

  static const int fd = ::memfd_create("imported", 0);
  if (fd < 0) std::abort();
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, placefile.data(), placefile.size(), 0) != static_cast<ssize_t>(placefile.size())) {
    std::abort();
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  auto read = [&path](Format format, const WriterOptions& writer) {
    PlaceFile file(path);
    return written(file, format, writer);
  };
  const std::size_t places = (placefile.size() - headersize) / recordsize;

  if (importcsv(read(Format::csv, {.fieldsonly = true}), {}) != placefile) std::abort();
  if (importcsv(read(Format::csv, {.distances = true}), {}) != placefile) std::abort();

  std::istringstream lines(read(Format::jsonl, {}));
  std::size_t objects = 0;
  for (std::string line; std::getline(lines, line); ++objects) {
    if (!nlohmann::json::accept(line)) std::abort();
  }
  if (objects != places) std::abort();
  const auto array = nlohmann::json::parse(read(Format::json, {}), nullptr, false);
  if (array.is_discarded() || array.size() != places) std::abort();
  const auto geojson = nlohmann::json::parse(read(Format::geojson, {}), nullptr, false);
  if (geojson.is_discarded() || geojson["features"].size() != places) std::abort();
  const std::string kml = read(Format::kml, {.title = std::string(csv.substr(0, 40))});
  xmlDoc* doc = xmlReadMemory(kml.data(), static_cast<int>(kml.size()), "places.kml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) std::abort();
  xmlFreeDoc(doc);
  const std::string text = read(Format::text, {.notes = true, .printable = true});
  if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) != places) std::abort();
  return 0;
}
