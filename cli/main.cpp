// diming: the place lookup, import and export on the command line.
//
// Exit status as grep's: 0 when lines were found, 1 when none, 2 on any
// error, with one line on stderr that begins "diming: ".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "coordinates/coordinates.h"
#include "lookup/lookup.h"
#include "placedata/placecsv.h"
#include "placedata/locate.h"
#include "placedata/placefile.h"
#include "placedata/text.h"
#include "writers/writers.h"

namespace {

using namespace tessavon;

constexpr int found = 0;
constexpr int notfound = 1;
constexpr int failed = 2;

// An error that names its file; main prints it.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

CommandError fileerror(const std::filesystem::path& path, const std::string& problem) {
  return CommandError(path.string() + ": " + problem);
}

std::filesystem::path placefileto(const std::string& given) {
  if (!given.empty()) return given;
  const PlaceFileChoice choice = chooseplacefile();
  if (choice.sample) {
    std::cerr << "diming: no " << placefilename << " here; using the sample table "
              << choice.path.string() << '\n';
  }
  return choice.path;
}


struct Output {
  Format format = Format::text;
  std::size_t limit = 0;
  bool crlf = false;
  bool notes = false;
};

std::u16string utf16argument(const std::string& text, const char* what) {
  auto utf16 = fromutf8(text);
  if (!utf16) throw CommandError(std::string("the ") + what + " is not valid UTF-8");
  return std::move(*utf16);
}

// Writes the places that find() gives its sink to standard output.
template <typename Find>
int writeplaces(const Output& output, const WriterOptions& base, Find find) {
  WriterOptions options = base;
  options.crlf = output.crlf;
  options.notes = output.notes;
  const auto writer = makewriter(output.format, std::cout, options);
  const std::size_t places = find(*writer);
  writer->finish();
  std::cout.flush();
  if (!std::cout) throw CommandError("cannot write to standard output");
  return places > 0 ? found : notfound;
}

int lookup(const std::string& file, const std::string& query, bool exact, const Output& output) {
  const std::u16string utf16 = utf16argument(query, "query");
  PlaceFile places(placefileto(file));
  WriterOptions options;
  options.title = "diming lookup " + query;
  return writeplaces(output, options, [&](PlaceSink& sink) {
    return lookupplaces(utf16, places, sink,
                        {exact ? Matching::exact : Matching::wide, output.limit});
  });
}

int near(const std::string& file, const std::vector<std::string>& point, const Output& output) {
  std::string text;
  for (const auto& part : point) text += (text.empty() ? "" : " ") + part;
  GeoPoint where;
  try {
    where = readcoordinates(utf16argument(text, "point"));
  } catch (const CoordinateError& error) {
    throw CommandError(error.what());
  }
  PlaceFile places(placefileto(file));
  WriterOptions options;
  options.title = "diming near " + text;
  options.distances = true;
  return writeplaces(output, options,
                     [&](PlaceSink& sink) { return nearestplaces(where, places, sink, output.limit); });
}

std::string readinput(const std::string& input) {
  if (input == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::ifstream in(input, std::ios::binary);
  if (!in) throw fileerror(input, std::string("cannot read: ") + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw fileerror(input, "cannot read");
  return std::move(text).str();
}

// Writes a whole file or nothing: the bytes go to a new file in the same
// folder, which replaces the target only when it is complete.
void writefile(const std::filesystem::path& target, std::string_view bytes) {
  const auto folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw fileerror(target, std::string("cannot write: ") + std::strerror(errno));
  auto fail = [&](const char* what) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return fileerror(target, std::string(what) + ": " + std::strerror(error));
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw fail("cannot write");
    }
    done += static_cast<std::size_t>(wrote);
  }
  // mkstemp makes the file private; give it the mode of any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0) throw fail("cannot write");
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw fileerror(target, std::string("cannot write: ") + std::strerror(error));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw fileerror(target, std::string("cannot replace: ") + std::strerror(error));
  }
}

int import(const std::string& input, const std::string& output, bool truncate) {
  const std::string name = input == "-" ? "<stdin>" : input;
  ImportOptions options;
  options.truncate = truncate;
  options.warn = [&name](std::size_t line, const std::string& message) {
    std::cerr << "diming: " << name << ": line " << line << ": " << message << '\n';
  };
  std::string bytes;
  try {
    bytes = importcsv(readinput(input), options);
  } catch (const CsvError& error) {
    throw CommandError(name + ": " + error.what());
  }
  writefile(output, bytes);
  return found;
}

int exportplaces(const std::string& file) {
  exportcsv(placefileto(file), std::cout);
  std::cout.flush();
  if (!std::cout) throw CommandError("cannot write to standard output");
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);

  CLI::App app{"Looks up the coordinates of Chinese towns in a place file, and imports and "
               "exports place files as CSV.",
               "diming"};
  app.set_version_flag("--version", "diming " TESSAVON_VERSION);
  app.require_subcommand(1);

  std::string file;
  const std::string filehelp = "The place file (default: diming.rar here, else the sample table)";
  Output lookupoutput{Format::text, maxresultlines};
  Output nearoutput{Format::text, defaultnearby};
  std::string format = "text";
  const std::string formathelp = std::string("text (the result lines), or ") + formatnames +
                                 ": every field of each place";
  auto addoutput = [&](CLI::App* command, Output& output) {
    command->add_option("--format", format, formathelp)
        ->check(CLI::IsMember({"text", "csv", "json", "geojson", "kml"}));
    command->add_option("--limit", output.limit, "At most this many places; 0 for all")
        ->capture_default_str();
    command->add_flag("-l,--long", output.notes,
                      "Text: after each line, a tab and where the place lies, the record's notes "
                      "(for the sample table: province, city, county)");
    command->add_flag("--crlf", output.crlf, "Text: end lines with CR LF, as the window does");
  };

  std::string query;
  bool exact = false;
  auto* lookupcommand = app.add_subcommand(
      "lookup", "Print the places whose names begin with QUERY, as written or read as pinyin, "
                "initials or traditional characters, with their coordinates. Exit 0 when some "
                "were found, 1 when none, 2 on an error.");
  lookupcommand->add_option("--file", file, filehelp);
  addoutput(lookupcommand, lookupoutput);
  lookupcommand->add_flag("--exact", exact,
                          "Only names that begin with QUERY as typed: no pinyin, initials, "
                          "traditional characters or names that hold it further in");
  lookupcommand->add_option("query", query, "The name or its beginning; blanks around it are "
                                            "ignored. Put -- before a query that begins with -")
      ->required();

  std::vector<std::string> point;
  auto* nearcommand = app.add_subcommand(
      "near", "Print the places nearest a point, nearest first, with their distance. The point "
              "is LAT LON or LAT,LON in decimal degrees (39.9042 116.4074), degrees, minutes and "
              "seconds (39°54'15\"N 116°24'27\"E), or a result line of this program.");
  nearcommand->add_option("--file", file, filehelp);
  addoutput(nearcommand, nearoutput);
  nearcommand->add_option("point", point, "The latitude and the longitude")->required()->expected(1, -1);

  std::string input;
  std::string output;
  bool truncate = false;
  auto* importcommand =
      app.add_subcommand("import", "Build a place file from a CSV table (- reads stdin)");
  importcommand->add_option("input", input, "The CSV table: name,latitude,longitude,...")
      ->required();
  importcommand->add_option("-o,--output", output, "The place file to write")->required();
  importcommand->add_flag("--truncate", truncate,
                          "Cut text too long for its field instead of failing");

  auto* exportcommand =
      app.add_subcommand("export", "Write every place of a place file as CSV to stdout");
  exportcommand->add_option("--file", file, filehelp);

  try {
    app.parse(argc, argv);
    const Format chosen = *formatnamed(format);
    lookupoutput.format = nearoutput.format = chosen;
    if (*lookupcommand) return lookup(file, query, exact, lookupoutput);
    if (*nearcommand) return near(file, point, nearoutput);
    if (*importcommand) return import(input, output, truncate);
    return exportplaces(file);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    std::cerr << "diming: " << error.what() << "\nRun 'diming --help' for the commands.\n";
    return failed;
  } catch (const std::exception& error) {
    std::cerr << "diming: " << error.what() << '\n';
    return failed;
  }
}
