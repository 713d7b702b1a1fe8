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

#include "placedata/placecsv.h"
#include "lookup/lookup.h"
#include "placedata/locate.h"
#include "placedata/placefile.h"
#include "placedata/text.h"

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

// The result lines, as UTF-8; with notes, each followed by a tab and the
// record's notes that are not empty: 朝阳区=39 55.12'n,116 28.49'e<TAB>北京 · 北京.
class ResultLines : public PlaceSink {
 public:
  ResultLines(bool crlf, bool notes) : crlf_(crlf), notes_(notes) {}
  bool place(const Place& place) override {
    std::u16string line = resultline(place.fields);
    line.resize(line.size() - 2);  // CR LF
    if (notes_) {
      line += u'\t';
      bool first = true;
      for (const auto* note : {&place.fields.note1, &place.fields.note2, &place.fields.note3}) {
        const std::u16string_view text = blanktrim(*note);
        if (text.empty()) continue;
        if (!first) line += u" · ";
        line += text;
        first = false;
      }
    }
    text_ += toutf8(line);
    text_ += crlf_ ? "\r\n" : "\n";
    return true;
  }
  const std::string& text() const { return text_; }

 private:
  bool crlf_;
  bool notes_;
  std::string text_;
};

std::filesystem::path placefileto(const std::string& given) {
  if (!given.empty()) return given;
  const PlaceFileChoice choice = chooseplacefile();
  if (choice.sample) {
    std::cerr << "diming: no " << placefilename << " here; using the sample table "
              << choice.path.string() << '\n';
  }
  return choice.path;
}

void writeout(std::string_view text) {
  std::cout << text;
  std::cout.flush();
  if (!std::cout) throw CommandError("cannot write to standard output");
}

int lookup(const std::string& file, const std::string& query, bool crlf, bool exact, bool notes) {
  const auto utf16 = fromutf8(query);
  if (!utf16) throw CommandError("the query is not valid UTF-8");
  PlaceFile places(placefileto(file));
  ResultLines result(crlf, notes);
  const std::size_t lines = lookupplaces(*utf16, places, result,
                                         {exact ? Matching::exact : Matching::wide, maxresultlines});
  writeout(result.text());
  return lines > 0 ? found : notfound;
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
  std::string query;
  bool crlf = false;
  bool exact = false;
  bool notes = false;
  auto* lookupcommand = app.add_subcommand(
      "lookup", "Print the places whose names begin with QUERY (at most 20), with their "
                "coordinates. Exit 0 when some were found, 1 when none, 2 on an error.");
  lookupcommand->add_option("--file", file,
                            "The place file (default: diming.rar here, else the sample table)");
  lookupcommand->add_flag("--crlf", crlf, "End lines with CR LF, as the window does");
  lookupcommand->add_flag("-l,--long", notes,
                          "After each line, a tab and where the place lies: the record's notes "
                          "(for the sample table: province, city, county)");
  lookupcommand->add_flag("--exact", exact,
                          "Only names that begin with QUERY as typed: no pinyin, initials, "
                          "traditional characters or names that hold it further in");
  lookupcommand->add_option("query", query, "The name or its beginning; blanks around it are "
                                            "ignored. Put -- before a query that begins with -")
      ->required();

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
  exportcommand->add_option("--file", file,
                            "The place file (default: diming.rar here, else the sample table)");

  try {
    app.parse(argc, argv);
    if (*lookupcommand) return lookup(file, query, crlf, exact, notes);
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
