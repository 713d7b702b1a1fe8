// The diming command, run as a program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pty.h>
#include <sys/stat.h>

#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <sstream>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "placedata/cp936.h"
#include "tests/support.h"

namespace tessavon {
namespace {

using testing::placefilebytes;
using testing::readbytes;
using testing::TempFolder;

// Holds what one run left behind: the exit status (-1 when the shell did not exit normally, which
// never equals an expected status) and all the bytes written to standard output and to standard
// error.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Wraps word in single quotes, inside which sh treats nothing as special; each quote in word
// becomes '\'' (close the quotes, an escaped quote, reopen them), so it's becomes 'it'\''s'.
std::string shellquoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs diming in a folder with the given arguments and standard input;
// shell runs first in the same shell (limits, another user).
Outcome diming(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
               const std::string& input = "", const std::string& shell = "",
               const std::string& redirect = "", const std::string& program = DIMING) {
  // The three files have fixed names, so each run replaces the previous run's files, and all three
  // are removed again before returning.
  const auto outfile = folder / ".out";
  const auto errfile = folder / ".err";
  const auto infile = folder / ".in";
  // Standard input comes from a file given with <, so an empty input is an empty file and never
  // the test's own terminal.
  std::FILE* in = std::fopen(infile.c_str(), "wb");
  std::fwrite(input.data(), 1, input.size(), in);
  std::fclose(in);
  // No place file of the user's own answers unless a test gives one.
  std::string command = "cd " + shellquoted(folder.string()) + " && export XDG_DATA_HOME=" +
                        shellquoted((folder / ".nodata").string()) + "; " + shell + " " +
                        shellquoted(program);
  // Each argument is quoted on its own, so blanks, quotes, empty strings and leading dashes each
  // reach the program as exactly one word.
  for (const auto& argument : arguments) command += " " + shellquoted(argument);
  // The redirections follow the arguments, and redirect comes after them. sh applies redirections
  // left to right, so a >/dev/full passed as redirect replaces the output file for standard
  // output.
  command += " <" + shellquoted(infile.string()) + " >" + shellquoted(outfile.string()) + " 2>" +
             shellquoted(errfile.string()) + " " + redirect;
  // std::system runs the line with sh. The shell prefix before the program is not quoted, so it
  // can be variable assignments for the program alone, ulimit, a background command, or a wrapper
  // such as setpriv or prlimit. Its effects last only for this one shell.
  const int status = std::system(command.c_str());
  Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readbytes(outfile), readbytes(errfile)};
  std::filesystem::remove(outfile);
  std::filesystem::remove(errfile);
  std::filesystem::remove(infile);
  return run;
}

// Each test gets a fresh TempFolder, whose path serves as the working folder for every run in that
// test.
class Diming : public ::testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(Diming, LookupPrintsTheResultText) {
  // The place named -北 can be reached only after --, which shows that a query beginning with a
  // dash is read as an option unless -- comes first.
  folder.write("diming.rar", placefilebytes({testing::place("北京", 39.9, 116.39),
                                             testing::place("-北", 1, 2)}));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
  };
  // The stored 39.9 lies just below 39.9, and the default text cuts off instead of rounding, so it
  // reads 39 53.59'n, meaning 53 minutes 59 seconds; dms rounds it to 39°54′00″N. Blanks around a
  // query are ignored, and a query with no match, like an empty one, exits 1 and prints nothing.
  const Case cases[] = {
      {{"lookup", "北"}, 0, "北京=39 53.59'n,116 23.24'e\n"},
      {{"lookup", "--crlf", " 北京 "}, 0, "北京=39 53.59'n,116 23.24'e\r\n"},
      {{"lookup", "上海"}, 1, ""},
      {{"lookup", ""}, 1, ""},
      {{"lookup", "--", "-北"}, 0, "-北=1.0000n,2.0000e\n"},
      {{"lookup", "--file", "diming.rar", "北京"}, 0, "北京=39 53.59'n,116 23.24'e\n"},
      {{"lookup", "beijign"}, 1, ""},  // no guessed place unless asked
      {{"lookup", "--fuzzy", "beijign"}, 0, "北京=39 53.59'n,116 23.24'e\n"},
      {{"lookup", "--coordinates", "decimal", "北京"}, 0, "北京=39.90000, 116.39000\n"},
      {{"lookup", "--coordinates", "dms", "北京"}, 0, "北京=39°54′00″N, 116°23′24″E\n"},
      {{"lookup", "--coordinates", "original", "北京"}, 0, "北京=39 53.59'n,116 23.24'e\n"},
  };
  for (const auto& [arguments, status, out] : cases) {
    const Outcome run = diming(folder.path(), arguments);
    // Failures are tagged with the last argument, the query, so the failing row can be found.
    EXPECT_EQ(run.status, status) << arguments.back();
    EXPECT_EQ(run.out, out) << arguments.back();
    EXPECT_EQ(run.err, "") << arguments.back();
  }
}

TEST_F(Diming, ErrorsExitWithTwoAndOneLineThatNamesTheFile) {
  // A 302-byte file beginning with two 0xFF bytes: large enough to be read, but it must be refused
  // as not a place file.
  folder.write("bad.rar", std::string("\xFF\xFF", 2) + std::string(300, ' '));
  std::filesystem::create_directory(folder.path() / "folder.rar");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  // Every error exits 2 with one line that names the file as the user gave it. The folder case and
  // the unreadable CSV case are checked only by how they begin, so what the system adds after is
  // left open.
  const Case cases[] = {
      {{"lookup", "--file", "missing.rar", "北"}, "diming: missing.rar: no such file\n"},
      {{"lookup", "--file", "folder.rar", "北"}, "diming: folder.rar: is a folder"},
      {{"lookup", "--file", "bad.rar", "北"}, "diming: bad.rar: not a place file\n"},
      {{"lookup", "\xB1\xB1"}, "diming: the query is not valid UTF-8\n"},
      {{"export", "--file", "missing.rar"}, "diming: missing.rar: no such file\n"},
      {{"import", "missing.csv", "-o", "x.rar"}, "diming: missing.csv: cannot read"},
      {{"lookup"}, "diming: query is required (see diming lookup --help)\n"},
  };
  for (const auto& [arguments, err] : cases) {
    const Outcome run = diming(folder.path(), arguments);
    EXPECT_EQ(run.status, 2) << arguments.back();
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(err)) << run.err;
  }
  // Failing runs create nothing: neither the missing input nor the import's output x.rar appears.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing.rar"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "x.rar"));
}

TEST_F(Diming, WithoutAPlaceFileHereTheSampleTableAnswers) {
  const Outcome run = diming(folder.path(), {"lookup", "北京"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.starts_with("北京=")) << run.out;
  EXPECT_EQ(run.err, "");  // said only to a terminal (see TheSampleNoticeIsForAPersonAtATerminal)
  // The sample table is read where it lies; nothing is copied into the working folder.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "diming.rar"));
}

// Without diming.rar here, the user's own place file answers before the
// sample table: in $XDG_DATA_HOME/tessavon, else in ~/.local/share/tessavon.
TEST_F(Diming, TheUsersOwnPlaceFileAnswersBeforeTheSample) {
  // Each place file holds a different name, so which file answered shows in which single name the
  // three lookups find.
  const std::string own = placefilebytes({testing::place("自己的", 1, 2)});
  std::filesystem::create_directories(folder.path() / "data/tessavon");
  std::filesystem::create_directories(folder.path() / "home/.local/share/tessavon");
  folder.write("data/tessavon/diming.rar", own);
  folder.write("home/.local/share/tessavon/diming.rar", placefilebytes({testing::place("家里的", 1, 2)}));
  // These assignments come after the export that diming() makes, so they replace XDG_DATA_HOME for
  // the program alone. An empty XDG_DATA_HOME falls back to HOME's .local/share, and a relative
  // one with a missing HOME leaves only the sample table.
  const std::string data = "XDG_DATA_HOME=" + shellquoted((folder.path() / "data").string());
  const std::string home = "XDG_DATA_HOME= HOME=" + shellquoted((folder.path() / "home").string());
  const struct {
    std::string shell;
    std::string out;
  } cases[] = {
      {data, "自己的=1.0000n,2.0000e\n"},
      {home, "家里的=1.0000n,2.0000e\n"},
      // The sample table has neither, and has 北京.
      {"XDG_DATA_HOME=relative HOME=/nonexistent", "北京=39 54.12'n,116 23.56'e\n"},
  };
  for (const auto& [shell, out] : cases) {
    std::string listed;
    for (const char* name : {"自己的", "家里的", "北京"}) {
      // Each name is looked up exactly with at most one result, and the outputs are joined, so the
      // expected text lists just the one name that the answering file holds.
      listed += diming(folder.path(), {"lookup", "--exact", "--limit", "1", "--", name}, "", shell).out;
    }
    EXPECT_EQ(listed, out) << shell;
  }
  // diming.rar here answers first.
  folder.write("diming.rar", placefilebytes({testing::place("这里的", 1, 2)}));
  // Although the data folder's file is still named through XDG_DATA_HOME, the answer comes from
  // the diming.rar in the working folder.
  EXPECT_EQ(diming(folder.path(), {"lookup", " "}, "", data).out, "这里的=1.0000n,2.0000e\n");
}

TEST_F(Diming, ExportAndImportRoundTripTheSampleTable) {
  // SAMPLE_TABLE, SAMPLE_CSV and DIMING are paths supplied to the build. Exporting the sample
  // table and importing the CSV back must give its exact bytes.
  const std::string csv = diming(folder.path(), {"export", "--file", SAMPLE_TABLE}).out;
  ASSERT_TRUE(csv.starts_with("name,latitude,longitude,"));
  const Outcome run = diming(folder.path(), {"import", "-", "-o", "copy.rar"}, csv);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readbytes(folder.path() / "copy.rar"), readbytes(SAMPLE_TABLE));
  // Every row of the source table is there.
  const std::string source = readbytes(SAMPLE_CSV);
  // The export has as many lines as the source CSV, so no row is lost or added along the way.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'),
            std::count(source.begin(), source.end(), '\n'));
}

// The whole file in any output format: every place, each as its format
// writes a place, so that a place file becomes KML or GeoJSON at once.
TEST_F(Diming, ExportWritesEveryFormat) {
  folder.write("diming.rar", placefilebytes({testing::place("北京", 39.9, 116.39), testing::place("上海", 31.2, 121.5)}));
  const struct {
    const char* format;
    const char* begins;
    const char* each;  // once a place
  } cases[] = {
      {"csv", "name,latitude,longitude,head_number", "\n"},  // the header's line and one a place
      {"json", "[{\"name\":\"北京\"", "{\"name\""},
      {"jsonl", "{\"name\":\"北京\"", "\n"},
      {"geojson", "{\"type\":\"FeatureCollection\"", "\"Feature\""},
      {"kml", "<?xml", "<Placemark>"},
  };
  for (const auto& [format, begins, each] : cases) {
    const Outcome run = diming(folder.path(), {"export", "--format", format});
    EXPECT_EQ(run.status, 0) << format << run.err;
    EXPECT_TRUE(run.out.starts_with(begins)) << format << ": " << run.out;
    std::size_t count = 0;
    for (std::size_t at = run.out.find(each); at != std::string::npos; at = run.out.find(each, at + 1)) ++count;
    // For csv the marker is the line feed, which counts the header line plus one line for each of
    // the two places, 3. Every other format has one marker for each place, 2.
    EXPECT_EQ(count, std::string(format) == "csv" ? 3u : 2u) << format << ": " << run.out;
    EXPECT_NE(run.out.find("上海"), std::string::npos) << format;
  }
  // export's list of formats has no text, unlike lookup's, and the message names the formats
  // export accepts.
  EXPECT_EQ(diming(folder.path(), {"export", "--format", "text"}).err,
            "diming: --format: text not in {csv,json,jsonl,geojson,kml} (see diming export --help)\n");
}

TEST_F(Diming, FailedImportLeavesTheOldFileAndNoTemporary) {
  const std::string old = placefilebytes({testing::place("旧", 1, 1)});
  folder.write("places.rar", old);
  folder.write("bad.csv", "name,latitude,longitude\n新,1,1\n坏,x,1\n");
  const Outcome run = diming(folder.path(), {"import", "bad.csv", "-o", "places.rar"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "diming: bad.csv: line 3, column latitude: \"x\" is not a coordinate\n");
  // The old file keeps its bytes although a good row came before the bad one.
  EXPECT_EQ(readbytes(folder.path() / "places.rar"), old);
  // Only places.rar and bad.csv remain: the failed import left no temporary file in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);

  // A name too long for its field fails without --truncate, and input given as - is called <stdin>
  // in the message.
  const Outcome longname = diming(folder.path(), {"import", "-", "-o", "places.rar"},
                              "name,latitude,longitude\n二十一个字节的很长的地名x,31,121\n");
  EXPECT_EQ(longname.status, 2);
  EXPECT_NE(longname.err.find("<stdin>: line 2, column name:"), std::string::npos);
  EXPECT_EQ(readbytes(folder.path() / "places.rar"), old);
}

TEST_F(Diming, ImportReplacesTheFileWhole) {
  // The old content is not a place file; the import replaces it without reading it.
  folder.write("places.rar", "old");
  const Outcome run = diming(folder.path(), {"import", "--truncate", "-", "-o", "places.rar"},
                         "name,latitude,longitude\n二十一个字节的很长的地名x,39.9,116.39\n");
  EXPECT_EQ(run.status, 0);
  // --truncate cuts the overlong name to fit its field, warns on stderr naming the line and the
  // column, and still exits 0; the lookup then shows the name as cut.
  EXPECT_EQ(run.err, "diming: <stdin>: line 2: text cut to fit its field: name\n");
  EXPECT_EQ(diming(folder.path(), {"lookup", "--file", "places.rar", "二十"}).out,
            "二十一个字节的很长的=39 53.59'n,116 23.24'e\n");
  // The written file is readable by its owner.
  EXPECT_EQ(std::filesystem::status(folder.path() / "places.rar").permissions() &
                std::filesystem::perms::owner_read,
            std::filesystem::perms::owner_read);
}

TEST_F(Diming, ImportThatCannotWriteLeavesTheOldFile) {
  std::string csv = "name,latitude,longitude\n";
  for (int i = 0; i < 50; ++i) csv += "地名" + std::to_string(i) + ",30,110\n";
  const std::string old = placefilebytes({testing::place("旧", 1, 1)});
  // The test folder is opened to every user, so that user 65534 can reach the program's copy and
  // the read-only folder inside.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  const auto readonly = folder.path() / "readonly";
  std::filesystem::create_directory(readonly);
  folder.write("readonly/places.rar", old);
  folder.write("places.rar", old);
  // readonly may be listed and entered but not written by anyone, so no file can be created beside
  // its places.rar.
  std::filesystem::permissions(readonly, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec |
                                             std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
  // Root writes anywhere: take another user's part for the read-only
  // folder, with a copy of the program that the user may run wherever the
  // build lies.
  // The sanitizers' options name files that user may not read; leaks are
  // looked for in every other run.
  const std::string asuser = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups env "
                                                "ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS= UBSAN_OPTIONS="
                                              : "";
  const auto program = folder.path() / "diming-copy";
  std::filesystem::copy_file(DIMING, program);
  // Group and others lose write permission but keep read and execute, so the copy can be run as
  // another user.
  std::filesystem::permissions(program, std::filesystem::perms::all & ~std::filesystem::perms::others_write &
                                            ~std::filesystem::perms::group_write);
  // Checks that the other user can run the copy at all before the cases rely on it.
  ASSERT_EQ(diming(folder.path(), {"--version"}, "", asuser, "", program).status, 0);
  struct Case {
    const char* what;
    std::string target;
    std::string shell;
    std::string says;
  };
  // ulimit -f 1 refuses writes past the first block. trap '' XFSZ ignores the signal that would
  // otherwise kill the program, so the write fails with File too large instead. Both cases expect
  // the error with its cause from the system.
  const Case cases[] = {
      // A file size limit stands in for a full disk.
      {"full disk", "places.rar", "ulimit -f 1; trap '' XFSZ;",
       "diming: places.rar: cannot write: File too large\n"},
      {"read-only folder", "readonly/places.rar", asuser,
       "diming: readonly/places.rar: cannot write: Permission denied\n"},
  };
  for (const auto& [what, target, shell, says] : cases) {
    const Outcome run = diming(folder.path(), {"import", "-", "-o", target}, csv, shell, "", program);
    EXPECT_EQ(run.status, 2) << what;
    EXPECT_EQ(run.err, says) << what;
    // Whatever stopped the write, the target still holds its old bytes.
    EXPECT_EQ(readbytes(folder.path() / target), old) << what;
  }
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(readonly), {}), 1);
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    // No entry whose name begins with .places is left in the test folder.
    EXPECT_FALSE(entry.path().filename().string().starts_with(".places")) << entry.path();
  }
}

TEST_F(Diming, ThePlaceFileIsNeverWritten) {
  const auto path = folder.write("diming.rar", placefilebytes({testing::place("北京", 39.9, 116.39)}));
  const std::string bytes = readbytes(path);
  // Moves the modification time a day back. Any write, even one that left the same bytes, would
  // then show as a newer time.
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                             std::chrono::hours(24));
  const auto written = std::filesystem::last_write_time(path);

  EXPECT_EQ(diming(folder.path(), {"lookup", "北"}).status, 0);
  EXPECT_EQ(diming(folder.path(), {"lookup", "--file", "diming.rar", " "}).status, 0);
  EXPECT_EQ(diming(folder.path(), {"near", "39.9", "116.4"}).status, 0);
  EXPECT_EQ(diming(folder.path(), {"export"}).status, 0);
  EXPECT_EQ(readbytes(path), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(path), written);
}

TEST_F(Diming, FormatsAndLimits) {
  std::vector<EncodedRecord> places{testing::place("北京", 39.9, 116.39)};
  // 25 more places named 北海0 to 北海24 give 26 matches for 北, more than the default limits.
  for (int i = 0; i < 25; ++i) places.push_back(testing::place("北海" + std::to_string(i), 21.5, 109.1));
  folder.write("diming.rar", placefilebytes(places));
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::size_t lines;
    std::string begins;
  } cases[] = {
      {{"lookup", "北"}, 0, 20, "北京=39 53.59'n,116 23.24'e\n"},
      {{"lookup", "--limit", "0", "北"}, 0, 26, "北京="},
      {{"lookup", "--limit", "3", "beihai"}, 0, 3, "北海0="},
      {{"lookup", "--format", "json", "--limit", "1", "北京"}, 0, 1,
       R"([{"name":"北京","latitude":39.9,"longitude":116.39,"dms":"39 53.59'n,116 23.24'e","record":3,"match":"exact")"},
      {{"lookup", "--format", "jsonl", "--limit", "2", "北"}, 0, 2, R"({"name":"北京","latitude":39.9,)"},
      {{"lookup", "--format", "json", "上海"}, 1, 1, "[]\n"},
      {{"lookup", "--format", "csv", "--limit", "1", "bj"}, 0, 2,
       "name,latitude,longitude,head_number,head_value,head_text,tail_number,note1,note2,note3,"
       "record,match,dms\n北京,39.9,116.39,0,0000000000000000,,0,,,,3,reading,\"39 53.59'n,116 23.24'e\"\n"},
      {{"lookup", "--format", "geojson", "上海"}, 1, 2, R"({"type":"FeatureCollection","features":[)"},

      {{"near", "39.9", "116.39"}, 0, 10, "北京=39 53.59'n,116 23.24'e\t0.00 km\n北海0="},
      {{"near", "--limit", "1", "39.9,116.39"}, 0, 1, "北京="},
      {{"near", "--limit", "1", "--", "-21.5", "-109.1"}, 0, 1, "北"},
      {{"near", "--limit", "1", "北京=39 53.59'n,116 23.24'e"}, 0, 1, "北京="},
      {{"near", "--limit", "1", "39°54'N", "116°23'E"}, 0, 1, "北京="},
      {{"near", "--format", "csv", "--limit", "1", "21.5 109.1"}, 0, 2,
       "name,latitude,longitude,head_number,head_value,head_text,tail_number,note1,note2,note3,"
       "record,match,dms,distance_km\n北海0,21.5,109.1,"},
  };
  // A plain lookup stops at 20 lines of the 26 matches, --limit 0 gives all 26, and near stops at
  // 10. The json case ends at the output's first record. The csv cases are the header plus one
  // row, and the geojson case with no match is a one-line empty collection.
  for (const auto& [arguments, status, lines, begins] : cases) {
    const Outcome run = diming(folder.path(), arguments);
    EXPECT_EQ(run.status, status) << arguments.back() << run.err;
    EXPECT_EQ(run.err, "") << arguments.back();
    // Lines are counted by their line feeds.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), lines) << run.out;
    EXPECT_TRUE(run.out.starts_with(begins)) << run.out;
  }
  // A point only longitude first: read so, and said on stderr unless quiet.
  const Outcome swapped = diming(folder.path(), {"near", "--limit", "1", "116.39,39.9"});
  EXPECT_TRUE(swapped.out.starts_with("北京=")) << swapped.out;
  EXPECT_EQ(swapped.err, "diming: 116.39,39.9 is a point only longitude first: read as latitude 39.9, longitude 116.39\n");
  // -q drops the notice about the order. A geo URI is read latitude first, and near shows the
  // distance after a tab, here 0.00 km.
  EXPECT_EQ(diming(folder.path(), {"near", "-q", "--limit", "1", "geo:39.9,116.39"}).out, "北京=39 53.59'n,116 23.24'e\t0.00 km\n");
  EXPECT_EQ(diming(folder.path(), {"near", "-q", "--limit", "1", "116.39,39.9"}).err, "");
  const Outcome kml = diming(folder.path(), {"lookup", "--format", "kml", "--limit", "2", "北"});
  EXPECT_TRUE(kml.out.starts_with("<?xml")) << kml.out;
  std::size_t placemarks = 0;
  // Counts each <Placemark> start; ++at moves one past the match just found, so the next find
  // looks further on.
  for (std::size_t at = 0; (at = kml.out.find("<Placemark>", at)) != std::string::npos; ++at) ++placemarks;
  EXPECT_EQ(placemarks, 2u);
  // Each bad argument exits 2, writes nothing on stdout, and gives a message containing the text.
  // The --limit range ends at 2147483647, so 2147483648 is refused. near joins its two arguments
  // with a blank, as the quoted "39.9x 116" shows.
  for (const auto& [arguments, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"lookup", "--format", "xml", "北"}, "--format: xml not in {text,csv,json,jsonl,geojson,kml}"},
           // --limit takes whole numbers from 0 up.
           {{"lookup", "--limit", "-1", "北"}, "--limit: \"-1\" is not a whole number from 0 to 2147483647"},
           {{"lookup", "--limit", "", "北"}, "--limit: \"\" is not a whole number"},
           {{"near", "--limit", "2147483648", "1", "2"}, "--limit: \"2147483648\" is not a whole number"},
           {{"lookup", "--limit", "1.5", "北"}, "--limit: \"1.5\" is not"},
           {{"near", "39.9x", "116"}, "diming: cannot read \"39.9x 116\" as a latitude and a longitude: no number at \"x 116\""},
           {{"near", "95", "116"}, "latitude 95 is outside -90..90"},
           {{"near", "39.9"}, "only one coordinate"}}) {
    const Outcome run = diming(folder.path(), arguments);
    EXPECT_EQ(run.status, 2) << says;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
  }
}

// Runs diming with its standard output on a terminal: a pseudo-terminal
// whose output this reads. The terminal turns line feeds into CR LF.
// Nothing where this system has no pseudo-terminals (a chroot without
// /dev/pts).
std::optional<std::string> onterminal(const std::filesystem::path& folder,
                                      const std::vector<std::string>& arguments) {
  int terminal = -1;
  // forkpty makes a pseudo-terminal the child's controlling terminal and its standard input,
  // output and error, and gives the parent the other side in terminal; a negative result means
  // none could be made.
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // _exit leaves the child without running the test process's exit handlers or flushing buffers
    // it shares with the parent.
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    // argv[0] is the program's path. execv takes char* elements but does not write through them,
    // hence the const_cast.
    std::vector<char*> argv{const_cast<char*>(DIMING)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(DIMING, argv.data());
    ::_exit(127);
  }
  // Reads until the child's side is closed. On Linux the read then fails with EIO rather than
  // returning 0, which also ends the loop, since got is not positive.
  std::string out;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(terminal, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(got));
  ::close(terminal);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Standard error shares the terminal, so error messages are part of what is returned.
  return out;
}

// What a name holds reaches a terminal without its control characters;
// a pipe gets the bytes as they are.
TEST_F(Diming, NamesReachATerminalWithoutControlCharacters) {
  EncodedRecord record = testing::place("x", 39.9, 116.39);
  // The name holds escape, BEL and DEL bytes, and note1 holds a terminal title sequence.
  record.name = "a\x1b[31mred\x07\x7f";
  record.note1 = "\x1b]0;title\x07";
  folder.write("diming.rar", placefilebytes({record}));
  // Through the output file, a pipe's place, every byte passes unchanged, and --long adds note1
  // after a tab.
  EXPECT_EQ(diming(folder.path(), {"lookup", "--long", "a"}).out,
            "a\x1b[31mred\x07\x7f=39 53.59'n,116 23.24'e\t\x1b]0;title\x07\n");
  const auto shown = onterminal(folder.path(), {"lookup", "--long", "a"});
  if (!shown) GTEST_SKIP() << "no pseudo-terminals here: " << std::strerror(errno);
  // On the terminal each control byte becomes ?, and the terminal itself turns the final line feed
  // into CR LF.
  EXPECT_EQ(*shown, "a?[31mred?" "?=39 53.59'n,116 23.24'e\t?]0;title?\r\n");
  EXPECT_EQ(onterminal(folder.path(), {"lookup", "--crlf", "a"}),
            "a?[31mred?" "?=39 53.59'n,116 23.24'e\r\r\n");  // CR LF kept, the terminal adds its CR

  // A line break, a return or a tab in a name is a control too: no made-up
  // line after it.
  EncodedRecord broken = testing::place("x", 1, 2);
  // Line feed, return and tab in the name, and a line feed in note1, each become ?, so one place
  // still fills one line.
  broken.name = "b\nc\rd\te";
  broken.note1 = "n\no";
  folder.write("diming.rar", placefilebytes({broken}));
  EXPECT_EQ(onterminal(folder.path(), {"lookup", "--long", "b"}), "b?c?d?e=1.0000n,2.0000e\tn?o\r\n");
  // C1 controls (U+009B is a CSI) from what the user gave, on stdout and stderr.
  EXPECT_EQ(onterminal(folder.path(), {"lookup", "--file", "x\xC2\x9B" "31m.rar", "b"}),
            "diming: x?31m.rar: no such file\r\n");
  // The KML names itself after the command and the query. The two UTF-8 bytes of U+009B show as
  // one ? there too.
  const auto kml = onterminal(folder.path(), {"lookup", "--format", "kml", "\xC2\x9B" "31mb"});
  EXPECT_NE(kml->find("<name>diming lookup ?31mb</name>"), std::string::npos) << *kml;
}

// Which place file answers, when none is here, is said to a person at a
// terminal, unless asked to be quiet; never to a script's standard error.
TEST_F(Diming, TheSampleNoticeIsForAPersonAtATerminal) {
  const auto shown = onterminal(folder.path(), {"lookup", "--exact", "北京"});
  if (!shown) GTEST_SKIP() << "no pseudo-terminals here: " << std::strerror(errno);
  // In an empty folder, a terminal is first told which place file is used instead of diming.rar.
  EXPECT_TRUE(shown->starts_with("diming: no diming.rar here; using ")) << *shown;
  EXPECT_NE(shown->find("北京="), std::string::npos) << *shown;
  // --quiet and -q drop the notice even on a terminal, so the output begins with the result
  // itself.
  EXPECT_TRUE(onterminal(folder.path(), {"lookup", "--quiet", "--exact", "北京"})->starts_with("北京="));
  EXPECT_TRUE(onterminal(folder.path(), {"export", "-q", "--format", "jsonl"})->starts_with("{\"name\""));
}

// Argument errors: one line that begins "diming: " and says what to do.
TEST_F(Diming, ArgumentErrorsSayWhatToDoInOneLine) {
  // A CSV table given where a place file is expected is refused by its content, for lookup and for
  // export alike.
  folder.write("places.csv", "name,latitude,longitude\n北京,39.9,116.39\n");
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{}, "diming: a command is required: lookup, near, import, export, geocode, reverse (see diming --help)\n"},
      {{"frob"}, "diming: unknown command \"frob\"; the commands are lookup, near, import, export, geocode, "
                 "reverse (see diming --help)\n"},
      {{"lookup", "-北"}, "diming: unknown option -北; arguments that begin with - are options: put "
                         "-- before a query that begins with - (diming lookup -- -北)\n"},
      {{"import", "--frob", "x.csv", "-o", "x.rar"}, "diming: unknown option --frob (see diming import --help)\n"},
      {{"lookup", "--file", "", "北京"}, "diming: --file: the file name is empty\n"},
      // A value that begins with - is the option's value.
      {{"lookup", "--file", "-x.rar", "北京"}, "diming: -x.rar: no such file\n"},
      {{"lookup", "北京", "上海"}, "diming: \"上海\" is one argument too many (see diming lookup --help)\n"},
      {{"lookup", "--file", "places.csv", "北京"}, "diming: places.csv: not a place file\n"},
      {{"export", "--file", "places.csv"}, "diming: places.csv: not a place file\n"},
      {{"lookup", "--exact", "--fuzzy", "北京"}, "diming: --exact excludes --fuzzy (see diming lookup --help)\n"},
  };
  // Each message is matched whole, final line feed included; the exit status is 2 and nothing
  // reaches stdout.
  for (const auto& [arguments, err] : cases) {
    const Outcome run = diming(folder.path(), arguments);
    EXPECT_EQ(run.status, 2) << err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, err);
  }
}

TEST_F(Diming, HelpAndVersionThatCannotBeWrittenFail) {
  for (const char* flag : {"--help", "--version"}) {
    // Every write to /dev/full fails for lack of space, so the program must notice that its help
    // or version text never reached standard output.
    const Outcome run = diming(folder.path(), {flag}, "", "", ">/dev/full");
    EXPECT_EQ(run.status, 2) << flag;
    EXPECT_EQ(run.err, "diming: cannot write to standard output\n") << flag;
  }
  const Outcome run = diming(folder.path(), {"lookup", "北京"}, "", "", ">/dev/full");
  EXPECT_EQ(run.status, 2);
  // For a lookup only the end of stderr is checked; whatever it wrote before the failed output is
  // left open.
  EXPECT_TRUE(run.err.ends_with("diming: cannot write to standard output\n")) << run.err;
}

TEST_F(Diming, HelpShowsUsageExamplesAndTheCsvColumns) {
  const Outcome help = diming(folder.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: diming [OPTIONS] SUBCOMMAND"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Examples: diming lookup beijing"), std::string::npos) << help.out;
  const Outcome import = diming(folder.path(), {"import", "--help"});
  for (const char* text : {"Usage: diming import", "Columns: name, latitude, longitude", "province (note1)",
                           "--encoding", "gbk", "Example: diming import"}) {
    EXPECT_NE(import.out.find(text), std::string::npos) << text;
  }
  for (const Outcome& run : {help, import, diming(folder.path(), {"near", "--help"})}) {
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::size_t characters = 0;
      // Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx, so 北京,
      // six bytes, counts as two characters.
      for (const char c : line) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      // Every line of the three help texts is at most 79 characters wide.
      EXPECT_LE(characters, 79u) << line;
    }
  }
}

// A read error halfway through the input fails the import, naming the
// input, and leaves the old output as it was.
TEST_F(Diming, ReadErrorFailsTheImport) {
  std::string csv = "name,latitude,longitude\n";
  // 2000 rows make an input long enough for the read to fail partway through it.
  for (int i = 0; i < 2000; ++i) csv += "地名" + std::to_string(i) + ",30.123456,110.123456\n";
  folder.write("big.csv", csv);
  const std::string old = placefilebytes({testing::place("旧", 1, 1)});
  folder.write("out.rar", old);
  // FAILREAD is preloaded into the program with TESSAVON_FAIL_READ_AFTER set, and the expected
  // message shows the reads then fail with Input/output error. verify_asan_link_order=0 stops the
  // address sanitizer from refusing a library loaded ahead of it.
  const std::string failing = std::string("TESSAVON_FAIL_READ_AFTER=5000 LD_PRELOAD=") +
                              shellquoted(FAILREAD) + " ASAN_OPTIONS=verify_asan_link_order=0";
  // Runs once with a named file and once with standard input, whose name in messages is <stdin>.
  for (const auto& [input, name] : {std::pair{"big.csv", "big.csv"}, std::pair{"-", "<stdin>"}}) {
    const Outcome run = diming(folder.path(), {"import", input, "-o", "out.rar"}, csv, failing);
    EXPECT_EQ(run.status, 2) << input;
    EXPECT_EQ(run.err, std::string("diming: ") + name + ": cannot read: Input/output error\n");
    EXPECT_EQ(readbytes(folder.path() / "out.rar"), old);
  }
  // Without the failing reader the same import goes through.
  EXPECT_EQ(diming(folder.path(), {"import", "big.csv", "-o", "out.rar"}).status, 0);
  EXPECT_EQ(readbytes(folder.path() / "out.rar").size(), 228u + 2000 * 114);
}

// A read error in the middle of a scan is an error, not the end of the
// file: lookup and near exit with 2 and say so.
TEST_F(Diming, ReadErrorDuringAScanIsAnError) {
  std::vector<EncodedRecord> places;
  for (int i = 0; i < 5000; ++i) places.push_back(testing::place("地名" + std::to_string(i), 30, 120));
  folder.write("big.rar", placefilebytes(places));
  // The same failing reader, set to a later byte count, applied to lookup, near and export as they
  // scan the place file.
  const std::string failing = std::string("TESSAVON_FAIL_READ_AFTER=200000 LD_PRELOAD=") +
                              shellquoted(FAILREAD) + " ASAN_OPTIONS=verify_asan_link_order=0";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"lookup", "--file", "big.rar", "无名"},
        std::vector<std::string>{"lookup", "--file", "big.rar", "--limit", "0", "地名"},
        std::vector<std::string>{"near", "--file", "big.rar", "30", "120"},
        std::vector<std::string>{"export", "--file", "big.rar"}}) {
    const Outcome run = diming(folder.path(), arguments, "", failing);
    EXPECT_EQ(run.status, 2) << arguments[0] << " " << arguments.back();
    EXPECT_EQ(run.err, "diming: big.rar: Input/output error\n") << arguments.back();
    // Without the failing reader each command succeeds, exiting 1 only for the query that matches
    // no place and 0 for the others.
    EXPECT_EQ(diming(folder.path(), arguments).status, arguments.back() == "无名" ? 1 : 0);
  }
}

// Files that would never end are refused before anything is read; a FIFO
// to write waits for its reader, as cat > fifo does.
TEST_F(Diming, RefusesFilesThatCannotEndAndWaitsForAFifosReader) {
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"lookup", "--file", "/proc/self/status", "x"}, "diming: /proc/self/status: is a file of the kernel's, not a place file\n"},
      {{"lookup", "--file", "/dev/zero", "x"}, "diming: /dev/zero: is not a regular file\n"},
      {{"import", "/dev/zero", "-o", "x.rar"}, "diming: /dev/zero: is a device, not a CSV file; to read from a pipe or a terminal, give - for standard input\n"},
      {{"import", "/proc/self/status", "-o", "x.rar"}, "diming: /proc/self/status: is a file of the kernel's, not a CSV file\n"},
  };
  for (const auto& [arguments, err] : cases) {
    const Outcome run = diming(folder.path(), arguments);
    // arguments[2] is the file named in each case.
    EXPECT_EQ(run.status, 2) << arguments[2];
    EXPECT_EQ(run.err, err);
  }
  // The refused import created no output.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "x.rar"));

  // A FIFO as the import's output: opening it for writing blocks until something opens it for
  // reading.
  ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
  folder.write("in.csv", "name,latitude,longitude\n北京,39.9,116.39\n");
  const auto done = folder.path() / "done";
  // The import runs in the background, and its exit status goes into done when it ends.
  const std::string command = "cd " + shellquoted(folder.path().string()) + " && (" + shellquoted(DIMING) +
                              " import in.csv -o fifo; echo $? > done) &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ::usleep(300000);
  // After 0.3 seconds with no reader, the import must still be waiting, so done does not yet
  // exist.
  EXPECT_FALSE(std::filesystem::exists(done)) << "did not wait for the reader";
  // readbytes opens the FIFO as its reader, which lets the import go on, and reads until the
  // import closes it; the bytes must be the whole place file.
  EXPECT_EQ(readbytes(folder.path() / "fifo"), placefilebytes({testing::place("北京", 39.9, 116.39)}));
  // Waits up to about 2 seconds for the background shell to write the status.
  for (int i = 0; i < 200 && readbytes(done).empty(); ++i) ::usleep(10000);
  EXPECT_EQ(readbytes(done), "0\n");
}

// CSV for spreadsheets: text that a spreadsheet would take for a formula
// begins with an apostrophe on request; the export for import keeps it.
TEST_F(Diming, ExcelSafeCsvOnRequest) {
  std::vector<EncodedRecord> places;
  // The names begin with =, +, -, @, a tab or a CR, against a name with = later on and one that
  // already begins with an apostrophe.
  for (const char* name : {"=1+2", "+北", "-北", "@SUM", "\t北", "\r北", "北=", "'北"}) {
    places.push_back(testing::place(name, -33.5, 1));
  }
  places[0].note1 = "=HYPERLINK(x)";
  folder.write("diming.rar", placefilebytes(places));
  const std::string header = "name,latitude,longitude,head_number,head_value,head_text,tail_number,note1,note2,note3\n";
  const std::string plain = diming(folder.path(), {"export"}).out;
  // A plain export writes every name as it is, quoting only the field that holds a CR.
  EXPECT_EQ(plain.substr(header.size()),
            "=1+2,-33.5,1,0,0000000000000000,,0,=HYPERLINK(x),,\n"
            "+北,-33.5,1,0,0000000000000000,,0,,,\n"
            "-北,-33.5,1,0,0000000000000000,,0,,,\n"
            "@SUM,-33.5,1,0,0000000000000000,,0,,,\n"
            "\t北,-33.5,1,0,0000000000000000,,0,,,\n"
            "\"\r北\",-33.5,1,0,0000000000000000,,0,,,\n"
            "北=,-33.5,1,0,0000000000000000,,0,,,\n"
            "'北,-33.5,1,0,0000000000000000,,0,,,\n");
  // Importing the plain export gives back the same bytes, formula-like names included.
  EXPECT_EQ(diming(folder.path(), {"import", "-", "-o", "copy.rar"}, plain).status, 0);
  EXPECT_EQ(readbytes(folder.path() / "copy.rar"), readbytes(folder.path() / "diming.rar"));
  // --excel-safe puts an apostrophe before any field beginning with =, +, -, @, a tab or a CR,
  // inside the quotes for the CR one. It leaves 北= alone, and a leading apostrophe is not doubled.
  EXPECT_EQ(diming(folder.path(), {"export", "--excel-safe"}).out.substr(header.size()),
            "'=1+2,-33.5,1,0,0000000000000000,,0,'=HYPERLINK(x),,\n"
            "'+北,-33.5,1,0,0000000000000000,,0,,,\n"
            "'-北,-33.5,1,0,0000000000000000,,0,,,\n"
            "'@SUM,-33.5,1,0,0000000000000000,,0,,,\n"
            "'\t北,-33.5,1,0,0000000000000000,,0,,,\n"
            "\"'\r北\",-33.5,1,0,0000000000000000,,0,,,\n"
            "北=,-33.5,1,0,0000000000000000,,0,,,\n"
            "'北,-33.5,1,0,0000000000000000,,0,,,\n");
  // The dms column is marked too: -33.5 is written -34 30.00'n, degrees -34 plus 30 minutes, and
  // it begins with -.
  EXPECT_EQ(diming(folder.path(), {"lookup", "--format", "csv", "--excel-safe", "--limit", "1", "="}).out,
            header.substr(0, header.size() - 1) + ",record,match,dms\n"
            "'=1+2,-33.5,1,0,0000000000000000,,0,'=HYPERLINK(x),,,3,exact,\"'-34 30.00'n,1.0000e\"\n");
}

// An import killed while it writes leaves no file beside its target.
TEST_F(Diming, AnImportKilledWhileItWritesLeavesNothing) {
  std::string csv = "name,latitude,longitude\n";
  // 300000 rows, so the write takes long enough to be interrupted while it is under way.
  for (int i = 0; i < 300000; ++i) csv += "地名" + std::to_string(i % 1000) + ",30.5,120.5\n";
  folder.write("big.csv", csv);
  folder.write("out.rar", "old");
  for (const char* signal : {"INT", "TERM", "KILL"}) {
    // $! is the background import's process id, written to pid for the kill below.
    const std::string command = "cd " + shellquoted(folder.path().string()) + " && (" + shellquoted(DIMING) +
                                " import big.csv -o out.rar & echo $! > pid)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Waits up to about 100 ms for the pid file to appear.
    for (int i = 0; i < 100 && readbytes(folder.path() / "pid").empty(); ++i) ::usleep(1000);
    // Whenever a new file shows in the folder, and at the latest after a
    // few milliseconds.
    for (int i = 0; i < 2000 && std::distance(std::filesystem::directory_iterator(folder.path()), {}) == 3; ++i) {
      ::usleep(100);
    }
    // Errors from kill are dropped in case the import has already ended, and the sleep gives it
    // time to exit and clean up.
    const std::string kill = "kill -" + std::string(signal) + " $(cat " +
                             shellquoted((folder.path() / "pid").string()) + ") 2>/dev/null; sleep 0.2";
    ASSERT_EQ(std::system(kill.c_str()), 0);
    // pid is removed before the folder is listed; the next round writes it again.
    std::filesystem::remove(folder.path() / "pid");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // After INT, TERM and even KILL, only the input and the target remain: no temporary file is
    // left beside out.rar.
    EXPECT_EQ(names, (std::vector<std::string>{"big.csv", "out.rar"})) << signal;
    const std::string out = readbytes(folder.path() / "out.rar");
    // The target either still holds its old content or holds every row, never part of the rows.
    EXPECT_TRUE(out == "old" || out.size() == headersize + 300000 * recordsize) << signal;
  }
}

// What the output names: a file keeps its mode (and owner, as root); a
// link is written through and stays a link; - is standard output; a
// character device or a FIFO is written directly; anything else is refused.
TEST_F(Diming, ImportWritesWhatTheOutputNames) {
  const std::string csv = "name,latitude,longitude\n北京,39.9,116.39\n";
  const std::string bytes = placefilebytes({testing::place("北京", 39.9, 116.39)});
  namespace fs = std::filesystem;
  auto import = [&](const std::string& output) { return diming(folder.path(), {"import", "-", "-o", output}, csv); };

  const auto privatefile = folder.write("private.rar", "old");
  // Mode 0600, which the import must keep.
  fs::permissions(privatefile, fs::perms::owner_read | fs::perms::owner_write);
  if (::geteuid() == 0) {  // another user's file, where this one may give it away
    ASSERT_EQ(::chown(privatefile.c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(import("private.rar").status, 0);
  EXPECT_EQ(readbytes(privatefile), bytes);
  // After the import the file still has exactly its old mode, not a default one.
  EXPECT_EQ(fs::status(privatefile).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  if (::geteuid() == 0) {
    struct stat info {};
    ASSERT_EQ(::stat(privatefile.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }

  fs::create_directory(folder.path() / "data");
  const auto target = folder.write("data/places.rar", "old");
  // The link's target is relative to the link's own folder, data/places.rar.
  fs::create_symlink("data/places.rar", folder.path() / "link.rar");
  EXPECT_EQ(import("link.rar").status, 0);
  EXPECT_TRUE(fs::is_symlink(folder.path() / "link.rar"));
  EXPECT_EQ(readbytes(target), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "data"), {}), 1);  // no temporary left

  // - as the output writes the place file to standard output.
  const Outcome out = import("-");
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, bytes);
  // /dev/null is a character device, written directly; the check below confirms it is one.
  EXPECT_EQ(import("/dev/null").status, 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
  // The shell prefix starts a reader of the FIFO in the background before the import opens it for
  // writing.
  const Outcome fifo = diming(folder.path(), {"import", "-", "-o", "fifo"}, csv, "(cat fifo > fromfifo &);");
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  // Waits up to about 2 seconds for the reader to finish copying.
  for (int i = 0; i < 100 && readbytes(folder.path() / "fromfifo") != bytes; ++i) ::usleep(20000);
  EXPECT_EQ(readbytes(folder.path() / "fromfifo"), bytes);
  // The FIFO is written through and not replaced by a regular file.
  EXPECT_TRUE(fs::is_fifo(folder.path() / "fifo"));

  fs::create_symlink("nowhere.rar", folder.path() / "dangling.rar");
  const struct {
    const char* output;
    const char* err;
  } refused[] = {
      {"data", "diming: data: is a folder, not a file to write\n"},
      {"dangling.rar", "diming: dangling.rar: is a link to nothing; not writing through it\n"},
      {"", "diming: the output file name is empty\n"},
  };
  for (const auto& [output, err] : refused) {
    const Outcome run = import(output);
    EXPECT_EQ(run.status, 2) << output;
    EXPECT_EQ(run.err, err);
  }
  // Nothing is created at the dangling link's target.
  EXPECT_FALSE(fs::exists(folder.path() / "nowhere.rar"));
}

TEST_F(Diming, ImportReadsGbkAndSaysSoWhenUtf8Fails) {
  // The CSV becomes GBK bytes through the encoder tested in cp936_test.cpp.
  const std::string gbk = encodecp936(testing::u16("name,latitude,longitude,province\n北京,39.9,116.39,北京\n")).bytes;
  folder.write("gbk.csv", gbk);
  const Outcome wrong = diming(folder.path(), {"import", "gbk.csv", "-o", "out.rar"});
  EXPECT_EQ(wrong.status, 2);
  // Read as UTF-8, the first bad byte is named with its line and column, and the message suggests
  // --encoding gbk.
  EXPECT_EQ(wrong.err, "diming: gbk.csv: line 2, column name: byte 0xB1 is not UTF-8; the file "
                       "looks like GBK (CP936), as spreadsheets on Chinese Windows save CSV: read "
                       "it with --encoding gbk\n");
  const Outcome right = diming(folder.path(), {"import", "--encoding", "gbk", "gbk.csv", "-o", "out.rar"});
  EXPECT_EQ(right.status, 0) << right.err;
  // --long shows the province column's value after a tab.
  EXPECT_EQ(diming(folder.path(), {"lookup", "--long", "--file", "out.rar", "bj"}).out,
            "北京=39 53.59'n,116 23.24'e\t北京\n");
}

TEST_F(Diming, ImportRefusesUtf8ReadAsGbkAndAFileOntoItself) {
  folder.write("utf8.csv", "name,latitude,longitude\n北京,39.9,116.39\n");
  const Outcome wrong = diming(folder.path(), {"import", "--encoding", "gbk", "utf8.csv", "-o", "out.rar"});
  EXPECT_EQ(wrong.status, 2);
  // Text that is valid UTF-8 is refused when read as GBK, and no output is created;
  // --force-encoding reads it as GBK all the same.
  EXPECT_EQ(wrong.err, "diming: utf8.csv: line 2: the text is UTF-8 (\"北京\"), not GBK (CP936) as it is read; "
                       "read it without --encoding gbk, or give --force-encoding to read it as GBK all the same\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.rar"));
  EXPECT_EQ(diming(folder.path(), {"import", "--encoding", "gbk", "--force-encoding", "utf8.csv", "-o", "out.rar"}).status, 0);

  // Even with --truncate, an import whose output is its own input is refused, and the input keeps
  // its bytes.
  const Outcome itself = diming(folder.path(), {"import", "--truncate", "utf8.csv", "-o", "utf8.csv"});
  EXPECT_EQ(itself.status, 2);
  EXPECT_EQ(itself.err, "diming: utf8.csv and utf8.csv are the same file; importing a file onto itself would destroy it\n");
  EXPECT_EQ(readbytes(folder.path() / "utf8.csv"), "name,latitude,longitude\n北京,39.9,116.39\n");
}

// A table of names in, the same table with places out; a table of points
// in, the nearest places out. The summary goes to stderr; the exit status
// says whether every row found a place.
TEST_F(Diming, GeocodesAndReverseGeocodesATable) {
  folder.write("diming.rar", placefilebytes({testing::place("北京", 39.9, 116.39), testing::place("上海", 31.2, 121.5)}));
  // 北京 matches exactly and shanghai by its reading; both rows are unique, so the exit status is 0
  // and the summary counts both.
  const Outcome all = diming(folder.path(), {"geocode", "-"}, "name\n北京\nshanghai\n");
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, "name,latitude,longitude,match_name,match_province,match_city,match_county,match_kind,"
                     "match_status,match_candidates\n北京,39.9,116.39,北京,,,,exact,unique,1\n"
                     "shanghai,31.2,121.5,上海,,,,reading,unique,1\n");
  EXPECT_EQ(all.err, "diming: 2 rows: 2 unique, 0 ambiguous, 0 hint conflicts, 0 not found\n");
  // The one row finds no place, so the exit status is 1, and the report file lists that row with
  // its line number and status.
  const Outcome some = diming(folder.path(), {"geocode", "-", "-o", "out.csv", "--report", "settle.csv"}, "地名\n广州\n");
  EXPECT_EQ(some.status, 1);
  EXPECT_EQ(some.err, "diming: 1 row: 0 unique, 0 ambiguous, 0 hint conflicts, 1 not found\n");
  EXPECT_EQ(readbytes(folder.path() / "settle.csv"),
            "line,match_status,name,candidate,province,city,county,latitude,longitude,note\n2,not_found,广州\n");
  // A row with fewer fields than the header fails the job before none.csv is created.
  const Outcome bad = diming(folder.path(), {"geocode", "-", "-o", "none.csv"}, "name,x\n北京\n");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "diming: <stdin>: line 2: the row has 1 fields, the header 2\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "none.csv"));

  // reverse gives the nearest place for each point, with the distance in kilometres, 1.401 here.
  const Outcome reverse = diming(folder.path(), {"reverse", "-"}, "lat,lon\n39.91,116.4\n");
  EXPECT_EQ(reverse.status, 0) << reverse.err;
  EXPECT_EQ(reverse.out, "lat,lon,match_name,match_province,match_city,match_county,match_latitude,match_longitude,"
                         "distance_km,match_status\n39.91,116.4,北京,,,,39.9,116.39,1.401,unique\n");
  EXPECT_EQ(reverse.err, "diming: 1 row: 1 found, 0 not found\n");
  // Quiet: the table alone.
  const Outcome quiet = diming(folder.path(), {"geocode", "--quiet", "-"}, "name\n北京\n");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "name,latitude,longitude,match_name,match_province,match_city,match_county,match_kind,"
                       "match_status,match_candidates\n北京,39.9,116.39,北京,,,,exact,unique,1\n");
}

// A table job says what it cannot do, in the words of the command, and
// exits 2: an output that is its input, a GBK table read as UTF-8 (with the
// advice import gives), a place file too large for the memory it may
// have. Where no second thread can be started, it does its work on one.
TEST_F(Diming, TableJobsSayWhatTheyCannotDo) {
  folder.write("diming.rar", placefilebytes({testing::place("北京", 39.9, 116.39)}));
  folder.write("towns.csv", "name\n北京\n");
  const Outcome same = diming(folder.path(), {"geocode", "towns.csv", "-o", "towns.csv"});
  EXPECT_EQ(same.status, 2);
  // A table job refuses to write its output onto its input, and its report onto the place file.
  EXPECT_EQ(same.err, "diming: towns.csv: the output is the input table; write it to another file\n");
  const Outcome places = diming(folder.path(), {"reverse", "towns.csv", "--report", "diming.rar"});
  EXPECT_EQ(places.status, 2);
  EXPECT_EQ(places.err, "diming: diming.rar: the report is the place file; write it to another file\n");
  folder.write("gbk.csv", encodecp936(testing::u16("名称\n北京\n")).bytes);
  const Outcome gbk = diming(folder.path(), {"geocode", "gbk.csv"});
  EXPECT_EQ(gbk.status, 2);
  EXPECT_NE(gbk.err.find("looks like GBK (CP936)"), std::string::npos) << gbk.err;
  EXPECT_NE(gbk.err.find("--encoding gbk"), std::string::npos) << gbk.err;
  // The GBK table that was refused as UTF-8 goes through with --encoding gbk.
  EXPECT_EQ(diming(folder.path(), {"geocode", "--encoding", "gbk", "gbk.csv"}).status, 0);

  // A large place file that costs no disk: places of nothing but zeros.
  auto sparse = [this](const char* name, std::uint64_t count) {
    // Writes the header alone, then resize_file lengthens the file to count records of zero bytes
    // without writing them.
    const auto header = placefileheader();
    const auto path = folder.write(name, std::string(header.begin(), header.end()));
    std::filesystem::resize_file(path, header.size() + count * recordsize);
  };
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer reserves far more memory than any limit here
  sparse("huge.rar", 10'000'000);
  // ulimit -v caps the shell's virtual memory at 150000 KiB, too little for 10,000,000 places. The
  // message writes the count with thousands separators.
  const Outcome huge = diming(folder.path(), {"geocode", "--file", "huge.rar", "towns.csv"}, "", "ulimit -v 150000;");
  EXPECT_EQ(huge.status, 2);
  EXPECT_EQ(huge.err, "diming: not enough memory for 10,000,000 places (huge.rar)\n");
#endif
  if (::geteuid() != 0) GTEST_SKIP() << "a limit on processes binds only a user other than root";
  sparse("many.rar", 70'000);  // read in two halves
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  const auto program = folder.path() / "diming-copy";
  std::filesystem::copy_file(DIMING, program);
  std::filesystem::permissions(program, std::filesystem::perms::all & ~std::filesystem::perms::others_write &
                                            ~std::filesystem::perms::group_write);
  // Runs as user 65534 with at most one process, so no second thread can be started. The sanitizer
  // options are cleared as in the read-only folder test.
  const std::string onethread = "setpriv --reuid=65534 --regid=65534 --clear-groups env "
                                "ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS= UBSAN_OPTIONS= prlimit --nproc=1 --";
  for (const char* command : {"geocode", "reverse"}) {
    const Outcome alone = diming(folder.path(), {command, "--file", "many.rar", "-"}, "name,lat,lon\nx,1,1\n",
                                 onethread, "", program);
    // geocode exits 1 and reverse 0 for the row. Both still write the header and one row, so the
    // work finished on a single thread.
    EXPECT_EQ(alone.status, std::string(command) == "geocode" ? 1 : 0) << alone.err;
    EXPECT_EQ(std::count(alone.out.begin(), alone.out.end(), '\n'), 2) << alone.out;
  }
}

// The headers that people's tables have, and coordinates in the notations
// that near reads: the same records as the export's own names and decimal
// degrees give.
TEST_F(Diming, ImportReadsTheHeadersAndCoordinatesPeopleHave) {
  // The reference place file, built from the export's own column names and decimal degrees.
  const std::string want =
      diming(folder.path(), {"import", "-", "-o", "want.rar"},
             "name,latitude,longitude,province\n北京,39.904167,116.4075,北京\n悉尼,-33.86,151.21,\n")
          .err;
  ASSERT_EQ(want, "");
  const std::string wanted = readbytes(folder.path() / "want.rar");
  // Headers in Chinese, short forms such as lat and lng, and mixed case, then other notations.
  // 39°54′15″N is 39 + 54/60 + 15/3600 = 39.904166…, 116°24′27″E is 116 + 0.4 + 0.0075 = 116.4075,
  // and 151°12.6' is 151 + 12.6/60 = 151.21.
  const char* tables[] = {
      "地名,纬度,经度,省份\n北京,39.904167,116.4075,北京\n悉尼,-33.86,151.21,\n",
      "名称,lat,lng,省\n北京,39.904167,116.4075,北京\n悉尼,-33.86,151.21,\n",
      "Name,Latitude,LON,Province\n北京,39.904167,116.4075,北京\n悉尼,-33.86,151.21,\n",
      "name,latitude,longitude,province\n北京,39°54′15″N,116°24′27″E,北京\n悉尼,33.86S,151.21E,\n",
      "name,latitude,longitude,province\n北京,北纬39.904167度,东经116.4075度,北京\n悉尼,-33.86,151°12.6',\n",
  };
  for (const char* table : tables) {
    const Outcome run = diming(folder.path(), {"import", "-", "-o", "got.rar"}, table);
    EXPECT_EQ(run.status, 0) << table << run.err;
    EXPECT_EQ(readbytes(folder.path() / "got.rar"), wanted) << table;
  }
  // A latitude given for a longitude, and what is no coordinate, are errors
  // that name the line and the column.
  EXPECT_EQ(diming(folder.path(), {"import", "-", "-o", "x.rar"}, "地名,纬度,经度\n北京,116°24′27″E,39.9\n").err,
            "diming: <stdin>: line 2, column latitude: \"116°24′27″E\" is not a coordinate\n");
  // north holds no number, so it is no coordinate.
  EXPECT_EQ(diming(folder.path(), {"import", "-", "-o", "x.rar"}, "name,lat,lon\n北京,north,1\n").err,
            "diming: <stdin>: line 2, column latitude: \"north\" is not a coordinate\n");
}

TEST_F(Diming, ImportNamesUnknownColumnsOrSkipsThem) {
  // population is not a column the import knows.
  folder.write("extra.csv", "name,latitude,longitude,population\n北京,39.9,116.39,21893095\n");
  const Outcome run = diming(folder.path(), {"import", "extra.csv", "-o", "out.rar"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.starts_with("diming: extra.csv: line 1, column population: unknown column; "
                                  "the columns are name, latitude, longitude, head_number"))
      << run.err;
  // --skip-unknown drops the population column and lets the import go through.
  EXPECT_EQ(diming(folder.path(), {"import", "--skip-unknown", "extra.csv", "-o", "out.rar"}).status, 0);
}

// The README's promise: export then import gives the same bytes, for every
// record, NaN of any bits and infinities included.
TEST_F(Diming, ExportAndImportGiveTheSameBytes) {
  std::vector<EncodedRecord> places;
  // NaN patterns of either sign and with a payload, infinities, and extreme finite values, each
  // bit pattern stored as it is.
  for (const std::uint32_t bits : {0x7fc00000u, 0xffc00000u, 0x7fc01234u, 0x7f800001u, 0x7f800000u,
                                   0xff800000u, 0x00000001u, 0x7f7fffffu}) {
    EncodedRecord record = testing::place("x", 0, 0);
    record.latitude = std::bit_cast<float>(bits);
    // Flipping the top bit gives each longitude the opposite sign of its latitude's pattern.
    record.longitude = std::bit_cast<float>(bits ^ 0x80000000u);
    places.push_back(record);
  }
  const auto path = folder.write("odd.rar", placefilebytes(places));
  const Outcome exported = diming(folder.path(), {"export", "--file", "odd.rar"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // A NaN with a payload is written as nan(0x…) with its bits, so the import can restore them
  // exactly.
  EXPECT_NE(exported.out.find("nan(0x7fc01234)"), std::string::npos) << exported.out;
  EXPECT_EQ(diming(folder.path(), {"import", "-", "-o", "copy.rar"}, exported.out).status, 0);
  EXPECT_EQ(readbytes(folder.path() / "copy.rar"), readbytes(path));
}

TEST_F(Diming, HelpAndVersion) {
  const Outcome help = diming(folder.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"lookup", "import", "export"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  const Outcome version = diming(folder.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("diming 2.")) << version.out;
}

}  // namespace
}  // namespace tessavon
