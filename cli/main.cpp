// diming: the place lookup, the nearest places, import and export on the
// command line.
//
// Exit status as grep's: 0 when places were found (or the command did its
// work), 1 when none, 2 on any error, with one line on stderr that begins
// "diming: ". Errors become exit statuses in main alone.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <iostream>
#include <utility>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "cli/terminal.h"
#include "coordinates/coordinates.h"
#include "geocode/table.h"
#include "lookup/lookup.h"
#include "placedata/dms.h"
#include "placedata/files.h"
#include "placedata/locate.h"
#include "placedata/placecsv.h"
#include "placedata/placefile.h"
#include "placedata/text.h"
#include "writers/writers.h"

namespace {

using namespace tessavon;

// The values main returns, chosen by each command's run and by report.
constexpr int found = 0;
constexpr int notfound = 1;
constexpr int failed = 2;

// A fault to report; main prints it.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// helpwidth is the whole width of a help line; helpcolumn is where option and command descriptions
// start.
constexpr std::size_t helpwidth = 79;
constexpr std::size_t helpcolumn = 30;

// Text wrapped at blanks to lines of at most width characters (counting a
// UTF-8 character as one), each line after the first indented.
std::string wrapped(const std::string& text, std::size_t width, std::size_t indent = 0) {
  // Words are split at single blanks. Two blanks in a row give an empty word, so the double blank
  // is kept in the output.
  std::string out;
  std::size_t line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    std::size_t length = 0;
    // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so "北京" counts 2, not 6.
    for (const char c : word) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (line > 0 && line + 1 + length > width) {
      out += '\n' + std::string(indent, ' ');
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
    std::string name = "  " + sub->get_display_name(true);
    // "  lookup" is 8 characters and gets 22 blanks to reach column 30. A name that reaches the
    // column gets its description on the next line, indented to the column.
    name += name.size() < helpcolumn ? std::string(helpcolumn - name.size(), ' ') : "\n" + std::string(helpcolumn, ' ');
    return name + wrapped(sub->get_description(), helpwidth - helpcolumn, helpcolumn) + "\n";
  }
  // CLI11 indents the lines after the first.
  std::string make_option_desc(const CLI::Option* option) const override {
    // 49 characters are left beside the column.
    return wrapped(option->get_description(), helpwidth - helpcolumn);
  }
  std::string make_footer(const CLI::App* app) const override {
    return app->get_footer().empty() ? "" : wrapped(app->get_footer(), helpwidth) + "\n";
  }
};

// An option's fixed set of values, each read as the value it names:
// CLI11's CheckedTransformer, with a message that lists the names.
template <typename Value>
CLI::Validator named(const std::vector<std::pair<std::string, Value>>& names) {
  std::string list;
  // The names are joined with commas, e.g. "utf-8,gbk", for both the error message and the help
  // text.
  for (const auto& [name, value] : names) list += (list.empty() ? "" : ",") + name;
  const CLI::CheckedTransformer transform(names);
  return CLI::Validator(
      [transform, list](std::string& value) {
        // transform rewrites value in place to the mapped value, so the typed text is kept for the
        // message. An empty string from transform means success.
        const std::string original = value;
        return transform(value).empty() ? std::string() : original + " not in {" + list + "}";
      },
      "{" + list + "}");
}

// Whole numbers from 0 to 2^31 - 1, digits alone.
const CLI::Validator wholenumber(
    [](std::string& value) {
      // At most 10 digits keeps stoll from overflowing. "2147483648" passes the length test but
      // exceeds INT_MAX and is rejected, as are signs and blanks.
      const bool digits = !value.empty() && value.size() <= 10 &&
                          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (digits && std::stoll(value) <= INT_MAX) return std::string();
      return "\"" + value + "\" is not a whole number from 0 to " + std::to_string(INT_MAX);
    },
    "NUMBER");

// What every command takes: whether to say nothing on standard error but
// errors (--quiet).
struct Shared {
  // One Shared is bound to every command's -q flag, so whichever command runs reads the same
  // field.
  bool quiet = false;
};

// The place file as given with --file, or chosen when not given.
struct FileArgument {
  std::string path;
  // The option is kept so count() can tell whether --file was given, even as an empty string.
  CLI::Option* option = nullptr;
};

std::filesystem::path placefileof(const FileArgument& file, bool quiet) {
  if (file.option->count() > 0) {
    // An empty --file that was given explicitly is an error rather than a fall back to the default
    // choice.
    if (file.path.empty()) throw CommandError("--file: the file name is empty");
    return file.path;
  }
  const PlaceFileChoice choice = chooseplacefile();
  // Said to a person at a terminal; a script's standard error stays clean.
  if (!choice.here && !quiet && ::isatty(2) != 0) {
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
  bool excelsafe = false;
  CoordinateStyle coordinates = CoordinateStyle::original;
};

std::u16string utf16argument(const std::string& text, const char* what) {
  auto utf16 = fromutf8(text);
  if (!utf16) throw CommandError(std::string("the ") + what + " is not valid UTF-8");
  return std::move(*utf16);
}

void checkedflush() {
  std::cout.flush();
  // The stream is flushed and its state checked, so a failed write (a full disk, a closed pipe)
  // ends with an error rather than status 0.
  if (!std::cout) throw CommandError("cannot write to standard output");
}

// Writes the places that scan() gives its sink to standard output.
template <typename Scan>
int writeplaces(const Output& output, WriterOptions options, Scan scan) {
  options.crlf = output.crlf;
  options.notes = output.notes;
  options.excelsafe = output.excelsafe;
  options.coordinates = output.coordinates;
  // printable is set only when standard output is a terminal.
  options.printable = ::isatty(1) != 0;
  const auto writer = makewriter(output.format, std::cout, options);
  const ScanSummary summary = scan(*writer);
  checkedflush();
  // The status comes from how many places the scan gave the writer; none gives notfound.
  return summary.given > 0 ? found : notfound;
}

int lookup(const FileArgument& file, const std::string& query, LookupOptions how, const Output& output,
           const Shared& shared) {
  const std::u16string utf16 = utf16argument(query, "query");
  PlaceFile places(placefileof(file, shared.quiet));
  WriterOptions options;
  options.title = "diming lookup " + query;
  return writeplaces(output, options, [&](PlaceSink& sink) {
    // how is this function's own copy, captured by reference, so the limit is set on it just
    // before the lookup.
    how.limit = output.limit;
    return lookupplaces(utf16, places, sink, how);
  });
}

int near(const FileArgument& file, const std::vector<std::string>& point, const Output& output, const Shared& shared) {
  std::string text;
  // The point's words are joined with single blanks: "39.9042" and "116.4074" become "39.9042
  // 116.4074", so LAT LON and LAT,LON reach the reader as one text.
  for (const auto& part : point) text += (text.empty() ? "" : " ") + part;
  GeoPoint where;
  bool longitudefirst = false;
  try {
    where = readcoordinates(utf16argument(text, "point"), &longitudefirst);
  } catch (const CoordinateError& error) {
    // A CoordinateError becomes a CommandError, which main reports with status 2.
    throw CommandError(error.what());
  }
  // readcoordinates reports through longitudefirst that it swapped the two numbers; the note shows
  // how the point was read, unless --quiet.
  if (longitudefirst && !shared.quiet) {
    std::cerr << "diming: " << text << " is a point only longitude first: read as latitude "
              << shortestdecimal(where.latitude) << ", longitude " << shortestdecimal(where.longitude) << '\n';
  }
  PlaceFile places(placefileof(file, shared.quiet));
  WriterOptions options;
  options.title = "diming near " + text;
  options.distances = true;
  return writeplaces(output, options,
                     [&](PlaceSink& sink) { return nearestplaces(where, places, sink, output.limit); });
}

// A fault of a CSV input, with what to do about its encoding.
std::string csvmessage(const std::string& name, const CsvError& error) {
  std::string message = name + ": " + error.what();
  // Adds advice only for the two encoding faults; any other CSV fault is reported as it stands.
  if (error.encoding() == EncodingFault::notutf8) {
    message += "; the file looks like GBK (CP936), as spreadsheets on Chinese Windows save CSV: "
               "read it with --encoding gbk";
  } else if (error.encoding() == EncodingFault::utf8asgbk) {
    message += "; read it without --encoding gbk, or give --force-encoding to read it as GBK "
               "all the same";
  }
  return message;
}

struct ImportRequest {
  std::string input;
  std::string output;
  CsvEncoding encoding = CsvEncoding::utf8;
  bool forceencoding = false;
  bool truncate = false;
  bool skipunknown = false;
};

int import(const ImportRequest& request, const Shared& shared) {
  // Warnings and errors name standard input as "<stdin>", as readwhole does.
  const std::string name = request.input == "-" ? "<stdin>" : request.input;
  ImportOptions options;
  options.encoding = request.encoding;
  options.forceencoding = request.forceencoding;
  options.truncate = request.truncate;
  options.skipunknown = request.skipunknown;
  if (!shared.quiet) {
    // Warnings are printed only without --quiet. The lambda holds name by reference, which stays
    // valid because importfile runs before this function returns.
    options.warn = [&name](std::size_t line, const std::string& message) {
      std::cerr << "diming: " << name << ": line " << line << ": " << message << '\n';
    };
  }
  // Lets import read a coordinate cell in any notation trycoordinate accepts; text that is not
  // valid UTF-8 gives no coordinate.
  options.notation = [](std::string_view text, bool latitude) -> std::optional<double> {
    const auto utf16 = fromutf8(text);
    if (!utf16) return std::nullopt;
    return trycoordinate(*utf16, latitude ? Axis::latitude : Axis::longitude);
  };
  try {
    importfile(request.input, request.output, options);
  } catch (const CsvError& error) {
    throw CommandError(csvmessage(name, error));
  }
  // A finished import is always found; every failure leaves by an exception.
  return found;
}

// Rows done, on a terminal, once a job has taken more than a second.
std::function<void(std::size_t)> progress(const char* what) {
  // Off a terminal the function is empty, and table tests it to know whether a progress line may
  // need clearing.
  if (!::isatty(2)) return {};
  const auto start = std::chrono::steady_clock::now();
  return [start, what](std::size_t rows) {
    // Nothing is drawn in the first second. After that, "\r" rewrites the same line on each call.
    if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) return;
    std::cerr << "\rdiming: " << what << " " << rows << " rows..." << std::flush;
  };
}

int table(TableJob job, const FileArgument& file, bool reverse, const Shared& shared) {
  const std::string name = job.input == "-" ? "<stdin>" : job.input;
  job.placefile = placefileof(file, shared.quiet).string();
  if (!shared.quiet) job.progress = progress(reverse ? "reverse geocoding" : "geocoding");
  TableCounts counts;
  try {
    counts = reverse ? reversetable(job) : geocodetable(job);
  } catch (const CsvError& error) {
    throw CommandError(csvmessage(name, error));
  }
  // "\r" then ESC [K erases the progress line before the summary is printed. This is done whenever
  // progress was set, even if the line was never drawn.
  if (job.progress) std::cerr << "\r\x1b[K";
  if (!shared.quiet) std::cerr << "diming: " << summarytext(counts, reverse) << '\n';
  // Status 0 only when every row found a place, as the geocode help text says; otherwise 1.
  return counts.complete() ? found : notfound;
}

int exportplaces(const FileArgument& file, Format format, bool excelsafe, const Shared& shared) {
  PlaceFile places(placefileof(file, shared.quiet));
  WriterOptions options;
  options.fieldsonly = format == Format::csv;  // what import reads back
  options.excelsafe = excelsafe;
  options.title = "diming export";
  const auto writer = makewriter(format, std::cout, options);
  // Export ends with found even when the place file holds no places.
  everyplace(places, *writer);
  checkedflush();
  return found;
}

// What is left over after the parse, said as what to do about it: an
// unknown command, an option that the command does not know (a query
// that begins with -).
void checkleftovers(const CLI::App& app, const std::vector<CLI::App*>& commands) {
  std::string names;
  // The command names, e.g. "lookup, near, import, ...", appear in each message below.
  for (const CLI::App* command : commands) names += (names.empty() ? "" : ", ") + command->get_name();
  // With allow_extras, a word that no command takes stays in the top-level remaining(), which
  // makes it an unknown command.
  if (!app.remaining().empty()) {
    throw CommandError("unknown command \"" + app.remaining().front() + "\"; the commands are " + names +
                       " (see diming --help)");
  }
  for (const CLI::App* command : commands) {
    std::vector<std::string> left = command->remaining();
    std::erase(left, "--");  // what ends the options, once it has
    if (left.empty()) continue;
    const std::string argument = left.front();
    // A leftover that does not begin with - is a positional argument the command has no room for.
    if (!argument.starts_with('-')) {
      throw CommandError("\"" + argument + "\" is one argument too many (see diming " + command->get_name() +
                         " --help)");
    }
    // Only lookup takes free text that may begin with -, so only it gets the hint to use --.
    if (command->get_name() == "lookup") {
      std::string message = "unknown option " + argument;
      message += "; arguments that begin with - are options: put -- before a query that begins with - "
                 "(diming lookup -- ";
      throw CommandError(message + argument + ")");
    }
    throw CommandError("unknown option " + argument + " (see diming " + command->get_name() + " --help)");
  }
  // Reached when parsing failed because no command was given, e.g. a bare "diming"; the
  // CommandError thrown here replaces CLI11's message.
  if (app.get_subcommands().empty()) {
    throw CommandError("a command is required: " + names + " (see diming --help)");
  }
}

// The formats of places, by their names.
const std::vector<std::pair<std::string, Format>> formats{{"text", Format::text}, {"csv", Format::csv},
                                                          {"json", Format::json}, {"jsonl", Format::jsonl},
                                                          {"geojson", Format::geojson}, {"kml", Format::kml}};
// One help text, shared by every command that takes --file.
const std::string filehelp = "The place file (default: diming.rar here, else the sample table)";

// A command of diming: its options, declared by its setup function, and
// what it does with them, run once the command line has been read whole.
struct Command {
  CLI::App* app;
  // run is called only after the whole command line has been parsed and checked.
  std::function<int()> run;
};

CLI::App* addcommand(CLI::App& app, Shared& shared, const char* name, const char* description, const char* footer) {
  CLI::App* command = app.add_subcommand(name, description);
  command->footer(footer);
  // Unknown arguments stay in remaining() instead of failing the parse, so checkleftovers can word
  // the message. Each command gets its own -q, all bound to shared.quiet.
  command->allow_extras();
  command->add_flag("-q,--quiet", shared.quiet,
                    "Say nothing on standard error but errors: not which place file answers, "
                    "nor a summary");
  return command;
}

void addfile(CLI::App* command, FileArgument& file) {
  file.option = command->add_option("--file", file.path, filehelp);
}

void addencoding(CLI::App* command, CsvEncoding& encoding, bool& force) {
  // named maps "utf-8" and "gbk" to the enum. default_str only names the default in help; the
  // value's default comes from the field's initializer.
  command->add_option("--encoding", encoding, "The CSV's encoding")
      ->transform(named(std::vector<std::pair<std::string, CsvEncoding>>{{"utf-8", CsvEncoding::utf8},
                                                                        {"gbk", CsvEncoding::gbk}}))
      ->default_str("utf-8");
  command->add_flag("--force-encoding", force,
                    "Read the CSV as --encoding says even where it reads as another encoding");
}

// The options of the places that lookup and near write.
void addoutput(CLI::App* command, Output& output) {
  command->add_option("--format", output.format,
                      "text: the result lines; csv, json (one array), jsonl (JSON Lines), geojson "
                      "or kml: every field of each place, with exact decimal degrees")
      ->transform(named(formats))
      ->default_str("text");
  // capture_default_str shows the field's current value, which differs by command: maxresultlines
  // for lookup, defaultnearby for near.
  command->add_option("--limit", output.limit, "At most this many places; 0 for all")
      ->check(wholenumber)
      ->capture_default_str();
  command->add_flag("-l,--long", output.notes,
                    "Text: after each line, a tab and where the place lies, the record's notes "
                    "(for the sample table: province, city, county)");
  command->add_flag("--crlf", output.crlf, "Text: end lines with CR LF, as the window does");
  command
      ->add_option("--coordinates", output.coordinates,
                   "Text: how lines show coordinates: original (39 53.59'n,116 23.24'e, 53.59' being 53 "
                   "minutes 59 seconds), decimal (39.90000, 116.39000) or dms (39°53′59″N, 116°23′24″E), "
                   "as maps read them")
      ->transform(named(std::vector<std::pair<std::string, CoordinateStyle>>{
          {"original", CoordinateStyle::original},
          {"decimal", CoordinateStyle::decimal},
          {"dms", CoordinateStyle::dms}}))
      ->default_str("original");
  command->add_flag("--excel-safe", output.excelsafe,
                    "CSV: begin text that a spreadsheet would take for a formula (= + - @) "
                    "with '");
}

Command addlookup(CLI::App& app, Shared& shared) {
  struct Arguments {
    FileArgument file;
    // The aggregate sets format and limit, so lookup's default limit differs from near's.
    Output output{Format::text, maxresultlines};
    std::string query;
    bool exact = false;
    bool fuzzy = false;
    bool similar = false;
  };
  // The options bind to this struct's fields by reference and the run lambda outlives addlookup,
  // so the struct lives on the heap and is shared with the lambda.
  auto given = std::make_shared<Arguments>();
  CLI::App* command = addcommand(
      app, shared, "lookup",
      "Print the places whose names begin with QUERY, as written or read as pinyin, initials or "
      "traditional characters",
      "Example: diming lookup --long zhouzhuang");
  addfile(command, given->file);
  addoutput(command, given->output);
  command->add_flag("--exact", given->exact,
                    "Only names that begin with QUERY as typed: no pinyin, initials, "
                    "traditional characters or names that hold it further in");
  command
      ->add_flag("--fuzzy", given->fuzzy,
                 "Also list, after every other match, names whose pinyin QUERY is one slip away from: "
                 "a letter missing, extra, wrong or swapped (zhengzou, nangjing, beijign)")
      ->excludes("--exact");
  command
      ->add_flag("--similar-if-none", given->similar,
                 "Where nothing else matches, list the names whose pinyin QUERY is one slip away from, as the "
                 "window does")
      ->excludes("--exact")
      ->excludes("--fuzzy");
  command->add_option("query", given->query,
                      "The name or its beginning; blanks around it are ignored. Put -- "
                      "before a query that begins with -")
      ->required();
  // shared is captured by reference; it is the Shared in main, which outlives every command.
  return {command, [given, &shared] {
            LookupOptions how;
            // --exact is checked first, then --fuzzy, and wide matching is the rest; excludes
            // keeps both flags from being given together.
            how.matching = given->exact ? Matching::exact : given->fuzzy ? Matching::fuzzy : Matching::wide;
            how.similarifnone = given->similar;
            return lookup(given->file, given->query, how, given->output, shared);
          }};
}

Command addnear(CLI::App& app, Shared& shared) {
  struct Arguments {
    FileArgument file;
    Output output{Format::text, defaultnearby};
    std::vector<std::string> point;
  };
  auto given = std::make_shared<Arguments>();
  CLI::App* command = addcommand(
      app, shared, "near", "Print the places nearest a point, nearest first, with their distance",
      "The point is LAT LON or LAT,LON: decimal degrees (39.9042 116.4074, -33.86,151.21), "
      "degrees, minutes and seconds (39°54'15\"N 116°24'27\"E), degrees and decimal minutes "
      "(39°54.25'N 116°24.45'E), or a result line of this program (北京=39 54.12'n,116 "
      "23.56'e), where 54.12' is 54 minutes 12 seconds. Example: diming near --limit 5 "
      "39.9042 116.4074");
  addfile(command, given->file);
  addoutput(command, given->output);
  // expected(1, -1) takes one or more words, so a point may be given as "39.9042 116.4074" or
  // "39.9042,116.4074".
  command->add_option("point", given->point, "The latitude and the longitude")->required()->expected(1, -1);
  return {command, [given, &shared] { return near(given->file, given->point, given->output, shared); }};
}

Command addimport(CLI::App& app, Shared& shared) {
  auto request = std::make_shared<ImportRequest>();
  CLI::App* command = addcommand(
      app, shared, "import", "Build a place file from a CSV table with a header row",
      "Columns: name, latitude, longitude (decimal degrees, north and east positive; required), "
      "head_number, tail_number (whole numbers from -32768 to 32767), head_value (16 hex "
      "digits), head_text, note1, note2, note3 (text); or the sample table's province (note1), "
      "city (note2), county (note3) and kind (head_text). Text is at most 20 bytes in CP936 "
      "(18 for the notes). The columns record, match, dms and distance_km, which diming "
      "lookup --format csv adds, are passed over. The CSV is UTF-8 (a byte order mark is "
      "passed over) or, with --encoding gbk, CP936 (GBK). Example: diming import --encoding "
      "gbk 地名.csv -o diming.rar");
  command->add_option("input", request->input, "The CSV table; - reads standard input")->required();
  command->add_option("-o,--output", request->output, "The place file to write; - writes standard output")
      ->required();
  addencoding(command, request->encoding, request->forceencoding);
  command->add_flag("--truncate", request->truncate,
                    "Cut text too long for its field, at a character boundary, instead of failing");
  command->add_flag("--skip-unknown", request->skipunknown, "Pass over columns of unknown names instead of failing");
  return {command, [request, &shared] { return import(*request, shared); }};
}

Command addexport(CLI::App& app, Shared& shared) {
  struct Arguments {
    FileArgument file;
    Format format = Format::csv;
    bool excelsafe = false;
  };
  auto given = std::make_shared<Arguments>();
  CLI::App* command = addcommand(app, shared, "export", "Write every place of a place file to standard output",
                                 "Examples: diming export --file diming.rar > places.csv; diming export "
                                 "--format kml > places.kml");
  addfile(command, given->file);
  // formats.begin() + 1 drops "text", the first entry, so export offers every format but text.
  command
      ->add_option("--format", given->format,
                   "csv: the record's fields, as import reads them back; json (one array), jsonl "
                   "(JSON Lines), geojson or kml: every field of each place, with exact decimal degrees")
      ->transform(named(std::vector<std::pair<std::string, Format>>(formats.begin() + 1, formats.end())))
      ->default_str("csv");
  command->add_flag("--excel-safe", given->excelsafe,
                    "Begin text that a spreadsheet would take for a formula (= + - @) with '; "
                    "for files meant for spreadsheets, not for import");
  return {command, [given, &shared] { return exportplaces(given->file, given->format, given->excelsafe, shared); }};
}

// geocode and reverse: a table in, the same table with places out.
struct TableArguments {
  // The options bind straight into the TableJob that geocodetable or reversetable receives.
  TableJob job;
  FileArgument file;
};

void addtable(CLI::App* command, TableArguments& given) {
  TableJob& job = given.job;
  addfile(command, given.file);
  addencoding(command, job.encoding, job.forceencoding);
  // As for export, the list omits "text".
  command->add_option("--format", job.format,
                      "csv: the table with columns added; json, jsonl, geojson or kml: the rows that "
                      "found a place, as places with the row's columns as properties")
      ->transform(named(std::vector<std::pair<std::string, Format>>(formats.begin() + 1, formats.end())))
      ->default_str("csv");
  command->add_flag("--bom", job.bom, "CSV: begin with a UTF-8 byte order mark, for Excel");
  command->add_flag("--excel-safe", job.excelsafe,
                    "CSV: begin text that a spreadsheet would take for a formula (= + - @) with '; for "
                    "files meant for spreadsheets");
  command->add_option("--report", job.report,
                      "Write the rows that need a person to settle them, with every candidate, as CSV to "
                      "this file");
  command->add_option("-o,--output", job.output, "Where the table goes; - (the default) for standard output");
  command->add_option("input", job.input, "The CSV table with a header row; - reads standard input")->required();
}

Command addgeocode(CLI::App& app, Shared& shared) {
  auto given = std::make_shared<TableArguments>();
  CLI::App* command = addcommand(
      app, shared, "geocode", "Add the place each row of a CSV table names: its coordinates, name and notes",
      "The name column is --name, else the first column called name, 地名, 名称 or place, else the first "
      "column; hints in columns called province/省/省份, city/市/地级市, county/县/区/区县 (or given), or in "
      "the name itself (城关镇 河南), choose among places of one name. Added: latitude, longitude, "
      "match_name, match_province, match_city, match_county, match_kind (exact, reading), match_status "
      "(unique, ambiguous, not_found, hint_conflict), match_candidates. Exit status: 0 when every row "
      "found a place, 1 when some did not. Example: diming geocode --bom --report settle.csv towns.csv "
      "-o towns-geocoded.csv");
  addtable(command, *given);
  // These four geocode options name columns; left unset, the job picks columns by the names listed
  // in the footer.
  command->add_option("--name", given->job.name, "The column of the names");
  command->add_option("--province", given->job.province, "A column of provinces, to choose among places");
  command->add_option("--city", given->job.city, "A column of cities, to choose among places");
  command->add_option("--county", given->job.county, "A column of counties, to choose among places");
  return {command, [given, &shared] { return table(given->job, given->file, false, shared); }};
}

Command addreverse(CLI::App& app, Shared& shared) {
  auto given = std::make_shared<TableArguments>();
  CLI::App* command = addcommand(
      app, shared, "reverse", "Add the place nearest each point of a CSV table: its name, notes and distance",
      "The point's columns are --lat and --lon, else the columns called latitude/lat/纬度 and "
      "longitude/lon/lng/经度, a coordinate in each cell, in any notation diming near reads; or "
      "--point, else a column called point/coordinates/latlng/latlon/坐标/经纬度, both in one cell. Added: "
      "match_name, match_province, match_city, match_county, match_latitude, match_longitude, distance_km, "
      "match_status. Example: diming reverse points.csv -o points-named.csv");
  addtable(command, *given);
  command->add_option("--lat", given->job.latitude, "The column of the latitudes");
  command->add_option("--lon", given->job.longitude, "The column of the longitudes");
  // One cell with both coordinates cannot be combined with separate latitude or longitude columns.
  command
      ->add_option("--point", given->job.point,
                   "A column of points, both coordinates in one cell (39.9042,116.4074, geo:39.9,116.4)")
      ->excludes("--lat")
      ->excludes("--lon");
  return {command, [given, &shared] { return table(given->job, given->file, true, shared); }};
}

// What goes to a terminal goes without control characters.
class TerminalOut {
 public:
  // Output is filtered only when standard output is a terminal; otherwise cout keeps its own
  // buffer.
  TerminalOut() {
    if (!::isatty(1)) return;
    filter_ = std::make_unique<PrintableBuffer>(original_);
    std::cout.rdbuf(filter_.get());
  }
  // Flushes through the filter first, then puts back the original buffer before the filter is
  // destroyed, so cout never points at a freed buffer. Finally the original buffer is synced.
  ~TerminalOut() {
    if (!filter_) return;
    std::cout.flush();
    std::cout.rdbuf(original_);
    filter_.reset();
    original_->pubsync();
  }
  TerminalOut(const TerminalOut&) = delete;
  TerminalOut& operator=(const TerminalOut&) = delete;

 private:
  // Declared before filter_, so it holds cout's buffer before the constructor replaces it.
  std::streambuf* original_ = std::cout.rdbuf();
  std::unique_ptr<PrintableBuffer> filter_;
};

int report(const std::string& message) {
  const std::string line = "diming: " + message;
  // On a terminal the message is filtered like standard output, since it may quote file names or
  // arguments.
  std::cerr << (::isatty(2) ? printable(line) : line) << '\n';
  return failed;
}

}  // namespace

// Every error becomes an exit status here, and only here.
int main(int argc, char** argv) {
  // Unsyncing from C stdio lets cout buffer on its own. Everything in this program writes through
  // the C++ streams, as the shown code does.
  std::ios::sync_with_stdio(false);
  // Built before anything is written, and destroyed after main's return value is computed, so
  // every output passes through it.
  const TerminalOut terminalout;
  CLI::App app{"Looks up the coordinates of Chinese towns in a place file, by name, pinyin or "
               "initials, or near a point; imports and exports place files as CSV.",
               "diming"};
  app.formatter(std::make_shared<WrappingHelp>());
  app.set_version_flag("--version", "diming " TESSAVON_VERSION);
  // With exactly one command required, a command line with none fails the parse and is worded by
  // checkleftovers.
  app.require_subcommand(1);
  app.allow_extras();
  app.footer("Examples: diming lookup beijing; diming near 39.9042 116.4074; diming geocode towns.csv "
             "-o towns-geocoded.csv; diming export > places.csv; diming import places.csv -o diming.rar. "
             "Exit status: 0 found, 1 none found, 2 an error. See diming COMMAND --help.");
  Shared shared;
  // Each add function registers its subcommand on app; the order here is the order of the help
  // listing and of the run loop.
  const std::vector<Command> commands{addlookup(app, shared), addnear(app, shared),    addimport(app, shared),
                                      addexport(app, shared), addgeocode(app, shared), addreverse(app, shared)};
  std::vector<CLI::App*> apps;
  for (const Command& command : commands) apps.push_back(command.app);
  try {
    try {
      // Inner catch: a real parse error is first given the chance to become a clearer
      // CommandError, and is rethrown otherwise.
      app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
      // What is left over explains most faults better: an option that a
      // query beginning with - was taken for leaves the query missing.
      if (error.get_exit_code() != 0) checkleftovers(app, apps);
      throw;
    }
    checkleftovers(app, apps);
    for (const Command& command : commands) {
      // A subcommand tests true once it has been parsed, and require_subcommand(1) lets only one
      // be parsed.
      if (*command.app) return command.run();
    }
    return failed;
  } catch (const CLI::ParseError& error) {
    // app.exit prints the help or version to standard output; a failed write still gives status 2.
    if (error.get_exit_code() == 0) {  // --help, --version
      app.exit(error);
      std::cout.flush();
      if (!std::cout) return report("cannot write to standard output");
      return found;
    }
    std::string message = error.what();
    // Newlines in CLI11's message become blanks, so the report stays one line.
    std::replace(message.begin(), message.end(), '\n', ' ');
    std::string help = "diming --help";
    for (const CLI::App* command : apps) {
      // The help of the command that was parsed is named, else the top-level help.
      if (command->parsed()) help = "diming " + command->get_name() + " --help";
    }
    return report(message + " (see " + help + ")");
  } catch (const std::bad_alloc&) {
    // Caught before std::exception, from which bad_alloc derives, so that a lack of memory gets
    // its own message.
    return report("not enough memory to do this");
  } catch (const std::exception& error) {
    return report(error.what());
  }
}
