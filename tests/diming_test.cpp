// The diming command, run as a program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

std::string shellquoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs diming in a folder with the given arguments and standard input;
// shell runs first in the same shell (limits, another user).
Outcome diming(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
               const std::string& input = "", const std::string& shell = "") {
  const auto outfile = folder / ".out";
  const auto errfile = folder / ".err";
  const auto infile = folder / ".in";
  std::FILE* in = std::fopen(infile.c_str(), "wb");
  std::fwrite(input.data(), 1, input.size(), in);
  std::fclose(in);
  std::string command =
      "cd " + shellquoted(folder.string()) + " && " + shell + " " + shellquoted(DIMING);
  for (const auto& argument : arguments) command += " " + shellquoted(argument);
  command += " <" + shellquoted(infile.string()) + " >" + shellquoted(outfile.string()) + " 2>" +
             shellquoted(errfile.string());
  const int status = std::system(command.c_str());
  Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readbytes(outfile), readbytes(errfile)};
  std::filesystem::remove(outfile);
  std::filesystem::remove(errfile);
  std::filesystem::remove(infile);
  return run;
}

class Diming : public ::testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(Diming, LookupPrintsTheResultText) {
  folder.write("diming.rar", placefilebytes({testing::place("北京", 39.9, 116.39),
                                             testing::place("-北", 1, 2)}));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"lookup", "北"}, 0, "北京=39 53.59'n,116 23.24'e\n"},
      {{"lookup", "--crlf", " 北京 "}, 0, "北京=39 53.59'n,116 23.24'e\r\n"},
      {{"lookup", "上海"}, 1, ""},
      {{"lookup", ""}, 1, ""},
      {{"lookup", "--", "-北"}, 0, "-北=1.0000n,2.0000e\n"},
      {{"lookup", "--file", "diming.rar", "北京"}, 0, "北京=39 53.59'n,116 23.24'e\n"},
  };
  for (const auto& [arguments, status, out] : cases) {
    const Outcome run = diming(folder.path(), arguments);
    EXPECT_EQ(run.status, status) << arguments.back();
    EXPECT_EQ(run.out, out) << arguments.back();
    EXPECT_EQ(run.err, "") << arguments.back();
  }
}

TEST_F(Diming, ErrorsExitWithTwoAndOneLineThatNamesTheFile) {
  folder.write("bad.rar", std::string("\xFF\xFF", 2) + std::string(300, ' '));
  std::filesystem::create_directory(folder.path() / "folder.rar");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"lookup", "--file", "missing.rar", "北"}, "diming: missing.rar: no such file\n"},
      {{"lookup", "--file", "folder.rar", "北"}, "diming: folder.rar: is a folder"},
      {{"lookup", "--file", "bad.rar", "北"}, "diming: bad.rar: the header text is 65535 bytes"},
      {{"lookup", "\xB1\xB1"}, "diming: the query is not valid UTF-8\n"},
      {{"export", "--file", "missing.rar"}, "diming: missing.rar: no such file\n"},
      {{"import", "missing.csv", "-o", "x.rar"}, "diming: missing.csv: cannot read"},
      {{"lookup"}, "diming: query is required"},
      {{"frobnicate"}, "diming: "},
  };
  for (const auto& [arguments, err] : cases) {
    const Outcome run = diming(folder.path(), arguments);
    EXPECT_EQ(run.status, 2) << arguments.back();
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(err)) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing.rar"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "x.rar"));
}

TEST_F(Diming, WithoutAPlaceFileHereTheSampleTableAnswers) {
  const Outcome run = diming(folder.path(), {"lookup", "北京"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.starts_with("北京=")) << run.out;
  EXPECT_EQ(run.err, std::string("diming: no diming.rar here; using the sample table ") +
                         std::filesystem::canonical(SAMPLE_TABLE).string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "diming.rar"));
}

TEST_F(Diming, ExportAndImportRoundTripTheSampleTable) {
  const std::string csv = diming(folder.path(), {"export", "--file", SAMPLE_TABLE}).out;
  ASSERT_TRUE(csv.starts_with("name,latitude,longitude,"));
  const Outcome run = diming(folder.path(), {"import", "-", "-o", "copy.rar"}, csv);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readbytes(folder.path() / "copy.rar"), readbytes(SAMPLE_TABLE));
  // Every row of the source table is there.
  const std::string source = readbytes(SAMPLE_CSV);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'),
            std::count(source.begin(), source.end(), '\n'));
}

TEST_F(Diming, FailedImportLeavesTheOldFileAndNoTemporary) {
  const std::string old = placefilebytes({testing::place("旧", 1, 1)});
  folder.write("places.rar", old);
  folder.write("bad.csv", "name,latitude,longitude\n新,1,1\n坏,x,1\n");
  const Outcome run = diming(folder.path(), {"import", "bad.csv", "-o", "places.rar"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "diming: bad.csv: line 3, column latitude: \"x\" is not a number\n");
  EXPECT_EQ(readbytes(folder.path() / "places.rar"), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);

  const Outcome longname = diming(folder.path(), {"import", "-", "-o", "places.rar"},
                              "name,latitude,longitude\n二十一个字节的很长的地名x,31,121\n");
  EXPECT_EQ(longname.status, 2);
  EXPECT_NE(longname.err.find("<stdin>: line 2, column name:"), std::string::npos);
  EXPECT_EQ(readbytes(folder.path() / "places.rar"), old);
}

TEST_F(Diming, ImportReplacesTheFileWhole) {
  folder.write("places.rar", "old");
  const Outcome run = diming(folder.path(), {"import", "--truncate", "-", "-o", "places.rar"},
                         "name,latitude,longitude\n二十一个字节的很长的地名x,39.9,116.39\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "diming: <stdin>: line 2: text cut to fit its field: name\n");
  EXPECT_EQ(diming(folder.path(), {"lookup", "--file", "places.rar", "二十"}).out,
            "二十一个字节的很长的=39 53.59'n,116 23.24'e\n");
  EXPECT_EQ(std::filesystem::status(folder.path() / "places.rar").permissions() &
                std::filesystem::perms::owner_read,
            std::filesystem::perms::owner_read);
}

TEST_F(Diming, ImportThatCannotWriteLeavesTheOldFile) {
  std::string csv = "name,latitude,longitude\n";
  for (int i = 0; i < 50; ++i) csv += "地名" + std::to_string(i) + ",30,110\n";
  const std::string old = placefilebytes({testing::place("旧", 1, 1)});
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  const auto readonly = folder.path() / "readonly";
  std::filesystem::create_directory(readonly);
  folder.write("readonly/places.rar", old);
  folder.write("places.rar", old);
  std::filesystem::permissions(readonly, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec |
                                             std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
  // Root writes anywhere: take another user's part for the read-only folder.
  const std::string asuser =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  struct Case {
    const char* what;
    std::string target;
    std::string shell;
    std::string says;
  };
  std::vector<Case> cases = {
      // A file size limit stands in for a full disk.
      {"full disk", "places.rar", "ulimit -f 1; trap '' XFSZ;",
       "diming: places.rar: cannot write: File too large\n"},
  };
  if (diming(folder.path(), {"--version"}, "", asuser).status == 0) {
    cases.push_back({"read-only folder", "readonly/places.rar", asuser,
                     "diming: readonly/places.rar: cannot write: Permission denied\n"});
  } else {
    std::cout << "read-only folder left out: nobody may not run " << DIMING << " here\n";
  }
  for (const auto& [what, target, shell, says] : cases) {
    const Outcome run = diming(folder.path(), {"import", "-", "-o", target}, csv, shell);
    EXPECT_EQ(run.status, 2) << what;
    EXPECT_EQ(run.err, says) << what;
    EXPECT_EQ(readbytes(folder.path() / target), old) << what;
  }
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(readonly), {}), 1);
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".places")) << entry.path();
  }
}

TEST_F(Diming, ThePlaceFileIsNeverWritten) {
  const auto path = folder.write("diming.rar", placefilebytes({testing::place("北京", 39.9, 116.39)}));
  const std::string bytes = readbytes(path);
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                             std::chrono::hours(24));
  const auto written = std::filesystem::last_write_time(path);

  diming(folder.path(), {"lookup", "北"});
  diming(folder.path(), {"lookup", "--file", "diming.rar", " "});
  diming(folder.path(), {"export"});
  diming(folder.path(), {"import", "-", "-o", "other.rar"}, "name,latitude,longitude\nx,y,z\n");
  diming(folder.path(), {"import", "-", "-o", "other.rar"}, "name,latitude\n");
  EXPECT_EQ(readbytes(path), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(path), written);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "other.rar"));
}

TEST_F(Diming, FormatsAndLimits) {
  std::vector<EncodedRecord> places{testing::place("北京", 39.9, 116.39)};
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
       R"({"name":"北京","latitude":39.9,"longitude":116.39,"dms":"39 53.59'n,116 23.24'e","record":3,"match":"exact")"},
      {{"lookup", "--format", "csv", "--limit", "1", "bj"}, 0, 2,
       "name,latitude,longitude,head_number,head_value,head_text,tail_number,note1,note2,note3,"
       "record,match,dms\n北京,39.9,116.39,0,0000000000000000,,0,,,,3,reading,\"39 53.59'n,116 23.24'e\"\n"},
      {{"lookup", "--format", "geojson", "上海"}, 1, 2, R"({"type":"FeatureCollection","features":[)"},
      {{"lookup", "--format", "kml", "--limit", "2", "北"}, 0, 0, "<?xml"},
      {{"near", "39.9", "116.39"}, 0, 10, "北京=39 53.59'n,116 23.24'e\t0.00 km\n北海0="},
      {{"near", "--limit", "1", "39.9,116.39"}, 0, 1, "北京="},
      {{"near", "--limit", "1", "--", "-21.5", "-109.1"}, 0, 1, "北"},
      {{"near", "--limit", "1", "北京=39 53.59'n,116 23.24'e"}, 0, 1, "北京="},
      {{"near", "--limit", "1", "39°54'N", "116°23'E"}, 0, 1, "北京="},
      {{"near", "--format", "csv", "--limit", "1", "21.5 109.1"}, 0, 2,
       "name,latitude,longitude,head_number,head_value,head_text,tail_number,note1,note2,note3,"
       "record,match,dms,distance_km\n北海0,21.5,109.1,"},
  };
  for (const auto& [arguments, status, lines, begins] : cases) {
    const Outcome run = diming(folder.path(), arguments);
    EXPECT_EQ(run.status, status) << arguments.back() << run.err;
    EXPECT_EQ(run.err, "") << arguments.back();
    if (lines) EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), lines) << run.out;
    EXPECT_TRUE(run.out.starts_with(begins)) << run.out;
  }
  for (const auto& [arguments, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"lookup", "--format", "xml", "北"}, "--format: xml not in {text,csv,json,geojson,kml}"},
           {{"near", "39.9x", "116"}, "diming: cannot read \"39.9x 116\" as a latitude and a longitude: no number at \"x 116\""},
           {{"near", "95", "116"}, "latitude 95 is outside -90..90"},
           {{"near", "39.9"}, "only one coordinate"}}) {
    const Outcome run = diming(folder.path(), arguments);
    EXPECT_EQ(run.status, 2) << says;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
  }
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
