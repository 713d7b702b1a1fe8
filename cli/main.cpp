// diming: the place lookup, the nearest places, import and export on the
// command line.
//
// Exit status as grep's: 0 when places were found (or the command did its
// work), 1 when none, 2 on any error, with one line on stderr that begins
// "diming: ". Errors become exit statuses in main alone.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/terminal.h"
#include "coordinates/coordinates.h"
#include "lookup/lookup.h"
#include "placedata/locate.h"
#include "placedata/placecsv.h"
#include "placedata/placefile.h"
#include "placedata/text.h"
#include "writers/writers.h"

namespace {

using namespace tessavon;

constexpr int found = 0;
constexpr int notfound = 1;
constexpr int failed = 2;

// A fault to report; main prints it.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr std::size_t helpwidth = 79;
constexpr std::size_t helpcolumn = 30;

// Text wrapped at blanks to lines of at most width characters (counting a
// UTF-8 character as one).
std::string wrapped(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    std::size_t length = 0;
    for (const char c : word) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (line > 0 && line + 1 + length > width) {
      out += '\n';
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    out += word;
    line += length;
    start = end + 1;
  }
  return out;
}

std::string described(const std::string& text) { return wrapped(text, helpwidth - helpcolumn); }

// Help with every text wrapped to the terminal's usual width: options and
// commands in a column beside their names, a command's description and
// footer across the line.
class WrappingHelp : public CLI::Formatter {
 public:
  WrappingHelp() { column_width(helpcolumn); }
  std::string make_description(const CLI::App* app) const override {
    return wrapped(app->get_description(), helpwidth) + "\n";
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true), described(sub->get_description()),
                             column_width_);
    return out.str();
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return described(option->get_description());
  }
  std::string make_footer(const CLI::App* app) const override {
    return app->get_footer().empty() ? "" : wrapped(app->get_footer(), helpwidth) + "\n";
  }
};

std::filesystem::path placefileto(const std::string& given, bool chosen) {
  if (chosen) {
    if (given.empty()) throw CommandError("--file: the file name is empty");
    return given;
  }
  const PlaceFileChoice choice = chooseplacefile();
  if (!choice.here) {
    std::cerr << "diming: no " << placefilename << " here; using "
              << (choice.sample ? "the sample table " : "") << choice.path.string() << '\n';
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

void checkedflush() {
  std::cout.flush();
  if (!std::cout) throw CommandError("cannot write to standard output");
}

// Writes the places that find() gives its sink to standard output.
template <typename Find>
int writeplaces(const Output& output, WriterOptions options, Find find) {
  options.crlf = output.crlf;
  options.notes = output.notes;
  const auto writer = makewriter(output.format, std::cout, options);
  const std::size_t places = find(*writer);
  writer->finish();
  checkedflush();
  return places > 0 ? found : notfound;
}

// The place file as given with --file, or chosen when not given.
struct FileArgument {
  std::string path;
  bool given = false;
};

int lookup(const FileArgument& file, const std::string& query, bool exact, const Output& output) {
  const std::u16string utf16 = utf16argument(query, "query");
  PlaceFile places(placefileto(file.path, file.given));
  WriterOptions options;
  options.title = "diming lookup " + query;
  return writeplaces(output, options, [&](PlaceSink& sink) {
    return lookupplaces(utf16, places, sink, {exact ? Matching::exact : Matching::wide, output.limit});
  });
}

int near(const FileArgument& file, const std::vector<std::string>& point, const Output& output) {
  std::string text;
  for (const auto& part : point) text += (text.empty() ? "" : " ") + part;
  GeoPoint where;
  try {
    where = readcoordinates(utf16argument(text, "point"));
  } catch (const CoordinateError& error) {
    throw CommandError(error.what());
  }
  PlaceFile places(placefileto(file.path, file.given));
  WriterOptions options;
  options.title = "diming near " + text;
  options.distances = true;
  return writeplaces(output, options,
                     [&](PlaceSink& sink) { return nearestplaces(where, places, sink, output.limit); });
}

struct ImportRequest {
  std::string input;
  std::string output;
  std::string encoding = "utf-8";
  bool forceencoding = false;
  bool truncate = false;
  bool skipunknown = false;
};

int import(const ImportRequest& request) {
  const std::string name = request.input == "-" ? "<stdin>" : request.input;
  ImportOptions options;
  options.encoding = request.encoding == "gbk" ? CsvEncoding::gbk : CsvEncoding::utf8;
  options.forceencoding = request.forceencoding;
  options.truncate = request.truncate;
  options.skipunknown = request.skipunknown;
  options.warn = [&name](std::size_t line, const std::string& message) {
    std::cerr << "diming: " << name << ": line " << line << ": " << message << '\n';
  };
  try {
    importfile(request.input, request.output, options);
  } catch (const CsvError& error) {
    std::string message = name + ": " + error.what();
    if (error.encoding() == EncodingFault::notutf8) {
      message += "; the file looks like GBK (CP936), as spreadsheets on Chinese "
                 "Windows save CSV: read it with --encoding gbk";
    } else if (error.encoding() == EncodingFault::utf8asgbk) {
      message += "; read it without --encoding gbk, or give --force-encoding to read it as GBK "
                 "all the same";
    }
    throw CommandError(message);
  }
  return found;
}

int exportplaces(const FileArgument& file) {
  exportcsv(placefileto(file.path, file.given), std::cout);
  checkedflush();
  return found;
}

// Arguments that CLI11 would report poorly: no command, an unknown
// command, an option it does not know (a query that begins with -).
void checkarguments(const CLI::App& app, int argc, char** argv) {
  std::string commands;
  for (const CLI::App* command : app.get_subcommands({})) {
    commands += (commands.empty() ? "" : ", ") + command->get_name();
  }
  if (argc < 2) throw CommandError("a command is required: " + commands + " (see diming --help)");
  const std::string first = argv[1];
  if (first.starts_with('-')) return;  // --help, --version, or CLI11's report
  const CLI::App* command = nullptr;
  for (const CLI::App* candidate : app.get_subcommands({})) {
    if (candidate->get_name() == first) command = candidate;
  }
  if (!command) {
    throw CommandError("unknown command \"" + first + "\"; the commands are " + commands +
                       " (see diming --help)");
  }
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") return;
    if (argument.size() < 2 || argument[0] != '-') continue;
    if (std::isdigit(static_cast<unsigned char>(argument[1])) || argument[1] == '.') continue;
    const std::string name = argument.substr(0, argument.find('='));
    bool known = name == "-h" || name == "--help";
    for (const CLI::Option* option : command->get_options()) {
      for (const auto& n : option->get_lnames()) known |= name == "--" + n;
      for (const auto& n : option->get_snames()) known |= name == "-" + n;
    }
    if (known) continue;
    if (first == "lookup") {
      std::string message = "unknown option " + argument;
      message += "; arguments that begin with - are options: put -- before a query that begins "
                 "with - (diming lookup -- ";
      message += argument + ")";
      throw CommandError(message);
    }
    std::string message = "unknown option " + argument;
    message += " (see diming " + first + " --help)";
    throw CommandError(message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Names go to a terminal without their control characters.
  struct TerminalOut {
    std::streambuf* original = std::cout.rdbuf();
    std::unique_ptr<PrintableBuffer> filter;
    TerminalOut() {
      if (!::isatty(1)) return;
      filter = std::make_unique<PrintableBuffer>(original);
      std::cout.rdbuf(filter.get());
    }
    ~TerminalOut() {
      if (!filter) return;
      std::cout.flush();
      std::cout.rdbuf(original);
      filter.reset();
      original->pubsync();
    }
    TerminalOut(const TerminalOut&) = delete;
    TerminalOut& operator=(const TerminalOut&) = delete;
  } terminalout;
  auto report = [](const std::string& message) {
    const std::string line = "diming: " + message;
    std::cerr << (::isatty(2) ? printable(line) : line) << '\n';
    return failed;
  };

  CLI::App app{"Looks up the coordinates of Chinese towns in a place file, by name, pinyin or "
               "initials, or near a point; imports and exports place files as CSV.",
               "diming"};
  app.formatter(std::make_shared<WrappingHelp>());
  app.set_version_flag("--version", "diming " TESSAVON_VERSION);
  app.require_subcommand(1);
  app.footer(("Examples: diming lookup beijing; diming near 39.9042 116.4074; diming "
                     "export > places.csv; diming import places.csv -o diming.rar. Exit "
                     "status: 0 found, 1 none found, 2 an error. See diming COMMAND --help."));

  std::string file;
  const std::string filehelp =
      ("The place file (default: diming.rar here, else the sample table)");
  Output lookupoutput{Format::text, maxresultlines};
  Output nearoutput{Format::text, defaultnearby};
  std::string format = "text";
  std::vector<CLI::Option*> fileoptions;
  auto addoutput = [&](CLI::App* command, Output& output) {
    command->add_option("--format", format,
                        "text: the result lines; csv, json, geojson or kml: every field of each "
                        "place, with exact decimal degrees")
        ->check(CLI::IsMember({"text", "csv", "json", "geojson", "kml"}))
        ->capture_default_str();
    command->add_option("--limit", output.limit, ("At most this many places; 0 for all"))
        ->capture_default_str();
    command->add_flag("-l,--long", output.notes,
                      ("Text: after each line, a tab and where the place lies, the "
                                "record's notes (for the sample table: province, city, county)"));
    command->add_flag("--crlf", output.crlf, ("Text: end lines with CR LF, as the window does"));
  };

  std::string query;
  bool exact = false;
  auto* lookupcommand = app.add_subcommand(
      "lookup", ("Print the places whose names begin with QUERY, as written or read as "
                          "pinyin, initials or traditional characters"));
  lookupcommand->footer(("Example: diming lookup --long zhouzhuang"));
  fileoptions.push_back(lookupcommand->add_option("--file", file, filehelp));
  addoutput(lookupcommand, lookupoutput);
  lookupcommand->add_flag("--exact", exact,
                          ("Only names that begin with QUERY as typed: no pinyin, "
                                    "initials, traditional characters or names that hold it "
                                    "further in"));
  lookupcommand->add_option("query", query,
                            ("The name or its beginning; blanks around it are ignored. "
                                      "Put -- before a query that begins with -"))
      ->required();

  std::vector<std::string> point;
  auto* nearcommand = app.add_subcommand(
      "near", ("Print the places nearest a point, nearest first, with their distance"));
  nearcommand->footer((
      "The point is LAT LON or LAT,LON: decimal degrees (39.9042 116.4074, -33.86,151.21), "
      "degrees, minutes and seconds (39°54'15\"N 116°24'27\"E), degrees and decimal minutes "
      "(39°54.25'N 116°24.45'E), or a result line of this program (北京=39 54.12'n,116 "
      "23.56'e), where 54.12' is 54 minutes 12 seconds. Example: diming near --limit 5 "
      "39.9042 116.4074"));
  fileoptions.push_back(nearcommand->add_option("--file", file, filehelp));
  addoutput(nearcommand, nearoutput);
  nearcommand->add_option("point", point, ("The latitude and the longitude"))
      ->required()
      ->expected(1, -1);

  ImportRequest request;
  auto* importcommand = app.add_subcommand(
      "import", ("Build a place file from a CSV table with a header row"));
  importcommand->footer((
      "Columns: name, latitude, longitude (decimal degrees, north and east positive; required), "
      "head_number, tail_number (whole numbers from -32768 to 32767), head_value (16 hex "
      "digits), head_text, note1, note2, note3 (text); or the sample table's province (note1), "
      "city (note2), county (note3) and kind (head_text). Text is at most 20 bytes in CP936 "
      "(18 for the notes). The columns record, match, dms and distance_km, which diming "
      "lookup --format csv adds, are passed over. The CSV is UTF-8 (a byte order mark is "
      "passed over) or, with --encoding gbk, CP936 (GBK). Example: diming import --encoding "
      "gbk 地名.csv -o diming.rar"));
  importcommand->add_option("input", request.input, ("The CSV table; - reads standard input"))
      ->required();
  importcommand->add_option("-o,--output", request.output,
                            ("The place file to write; - writes standard output"))
      ->required();
  importcommand->add_option("--encoding", request.encoding, ("The CSV's encoding"))
      ->check(CLI::IsMember({"utf-8", "gbk"}))
      ->capture_default_str();
  importcommand->add_flag("--force-encoding", request.forceencoding,
                          "Read the CSV in the encoding --encoding names even where it reads as "
                          "another");
  importcommand->add_flag("--truncate", request.truncate,
                          ("Cut text too long for its field, at a character boundary, "
                                    "instead of failing"));
  importcommand->add_flag("--skip-unknown", request.skipunknown,
                          ("Pass over columns of unknown names instead of failing"));

  auto* exportcommand = app.add_subcommand(
      "export", ("Write every place of a place file as CSV to standard output"));
  exportcommand->footer(("Example: diming export --file diming.rar > places.csv"));
  fileoptions.push_back(exportcommand->add_option("--file", file, filehelp));

  try {
    checkarguments(app, argc, argv);
    app.parse(argc, argv);
    FileArgument placefile{file, false};
    for (const CLI::Option* option : fileoptions) placefile.given |= option->count() > 0;
    const Format chosen = *formatnamed(format);
    lookupoutput.format = nearoutput.format = chosen;
    if (*lookupcommand) return lookup(placefile, query, exact, lookupoutput);
    if (*nearcommand) return near(placefile, point, nearoutput);
    if (*importcommand) return import(request);
    return exportplaces(placefile);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {  // --help, --version
      app.exit(error);
      std::cout.flush();
      if (!std::cout) return report("cannot write to standard output");
      return found;
    }
    std::string message = error.what();
    std::replace(message.begin(), message.end(), '\n', ' ');
    return report(message + " (see diming --help)");
  } catch (const std::exception& error) {
    return report(error.what());
  }
}
