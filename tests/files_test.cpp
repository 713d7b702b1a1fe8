// Reading and writing whole files: the output takes the target's place
// whole or not at all, resolved once, never onto its own input, and leaves
// nothing behind when it fails or is interrupted.
#include "placedata/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include "placedata/placecsv.h"
#include "placedata/posix.h"
#include "tests/support.h"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using testing::placefilebytes;
using testing::readbytes;
using testing::TempFolder;

const std::string csv = "name,latitude,longitude\n北京,39.9,116.39\n";
const std::string imported = placefilebytes({testing::place("北京", 39.9, 116.39)});

mode_t modeof(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The names in a folder.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::size_t importtext(const std::string& text, const std::string& output) {
  OutputFile out(output);
  const std::size_t places =
      importcsv(csvsource(text), [&out](std::string_view bytes) { out.write(bytes); }, {});
  out.commit();
  return places;
}

// A link swapped between two files while the import runs: whichever file
// the import replaces keeps its own mode (and owner). Looking at the
// target twice, once for its mode and once for its path, gave one file's
// mode to the other.
TEST(OutputFile, ResolvesTheTargetOnceWhileALinkIsSwapped) {
  TempFolder folder;
  const auto open = folder.write("open.rar", "open");
  const auto closed = folder.write("closed.rar", "closed");
  fs::permissions(open, fs::perms::all & ~fs::perms::others_exec & ~fs::perms::owner_exec &
                            ~fs::perms::group_exec);  // 0666
  fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_write);  // 0600
  const auto link = folder.path() / "link.rar";
  fs::create_symlink("open.rar", link);

  std::atomic<bool> done = false;
  std::thread swapper([&] {
    const auto spare = folder.path() / "spare.rar";
    for (bool toopen = false; !done; toopen = !toopen) {
      fs::create_symlink(toopen ? "open.rar" : "closed.rar", spare);
      fs::rename(spare, link);
    }
  });
  int replaced = 0;
  for (int i = 0; i < 2000; ++i) {
    try {
      importtext(csv, link.string());
      ++replaced;
    } catch (const FileError& error) {
      // Seen changing under its feet: nothing is written.
      EXPECT_NE(std::string(error.what()).find("changed while"), std::string::npos) << error.what();
    }
    ASSERT_EQ(modeof(open), 0666u) << "after " << i << " imports";
    ASSERT_EQ(modeof(closed), 0600u) << "after " << i << " imports";
  }
  done = true;
  swapper.join();
  EXPECT_GT(replaced, 0);
  EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"closed.rar", "link.rar", "open.rar"}));
}

// As the kernel's protected_symlinks does (some machines have it off): a
// link that another user put in a world-writable sticky folder is not
// followed.
TEST(OutputFile, RefusesAnotherUsersLinkInAStickyFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  TempFolder folder;
  const auto sticky = folder.path() / "tmp";
  fs::create_directory(sticky);
  fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
  const auto victim = folder.write("victim.rar", "root's own");
  const auto link = sticky / "out.rar";
  fs::create_symlink(victim, link);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  try {
    importtext(csv, link.string());
    ADD_FAILURE() << "wrote through another user's link";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find("another user"), std::string::npos) << error.what();
  }
  EXPECT_EQ(readbytes(victim), "root's own");
  // The folder's owner's own link is followed.
  ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
  importtext(csv, link.string());
  EXPECT_EQ(readbytes(victim), imported);
}

// Anywhere on the output's path, not only at its end: a link of another
// user's in a sticky folder, reached through a folder link of one's own or
// through another link, is not followed (with the kernel's own rule off,
// root wrote into root's files through them).
TEST(OutputFile, RefusesAnotherUsersLinkAnywhereOnThePath) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  TempFolder folder;
  const auto sticky = folder.path() / "tmp";
  fs::create_directory(sticky);
  fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
  const auto secret = folder.path() / "secret";
  fs::create_directory(secret);
  const auto victim = secret / "victim.rar";
  folder.write("secret/victim.rar", "root's own");
  auto theirs = [](const fs::path& link) { ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0); };
  fs::create_directory_symlink(secret, sticky / "folder");  // another user's link to a folder
  theirs(sticky / "folder");
  fs::create_symlink(victim, sticky / "file");              // another user's link to a file
  theirs(sticky / "file");
  fs::create_symlink(sticky / "file", sticky / "mine");     // root's own link to it
  fs::create_directory_symlink(sticky, folder.path() / "way");
  for (const fs::path& target : {sticky / "folder" / "victim.rar", sticky / "mine", folder.path() / "way" / "mine",
                                 folder.path() / "way" / "folder" / "new.rar"}) {
    try {
      importtext(csv, target.string());
      ADD_FAILURE() << "wrote through another user's link: " << target;
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find("another user"), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(readbytes(victim), "root's own");
  EXPECT_EQ(entries(secret), std::vector<std::string>{"victim.rar"});
  // Links of one's own, and of the folder's owner, are followed.
  importtext(csv, (folder.path() / "way" / ".." / "secret" / "victim.rar").string());
  EXPECT_EQ(readbytes(victim), imported);
}

// A caller that set SIGHUP to be ignored (nohup) keeps it ignored: the
// hidden name of a new file is not removed by it, and the output is put
// in place.
TEST(OutputFile, LeavesAnIgnoredSignalIgnored) {
  TempFolder folder;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    posix::clearfailures();
    { OutputFile probe((folder.path() / "out.rar").string()); }
    const int newfile = posix::callcount(posix::Call::open);
    posix::clearfailures();
    posix::failcall(posix::Call::open, newfile, EOPNOTSUPP);  // a hidden name from the start
    try {
      OutputFile out((folder.path() / "out.rar").string());
      out.write("placed");
      ::raise(SIGHUP);
      out.commit();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      ::_exit(3);
    }
    struct sigaction now {};
    ::sigaction(SIGHUP, nullptr, &now);
    ::_exit(now.sa_handler == SIG_IGN ? 0 : 4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readbytes(folder.path() / "out.rar"), "placed");
  EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"out.rar"});
}

// A character device is written as the bytes come, never spooled first:
// a full one fails at once, and /dev/null costs nothing.
TEST(OutputFile, WritesADeviceAsItGoes) {
  OutputFile full("/dev/full");
  EXPECT_THROW(full.write(std::string(1 << 17, 'x')), FileError);
  EXPECT_THROW(full.commit(), FileError);  // and stays failed
  OutputFile null("/dev/null");
  null.write(std::string(1 << 17, 'x'));
  null.commit();
}

// Importing a file onto itself, by any name, is an error that names both,
// and the file is as it was.
TEST(ImportFile, RefusesToImportAFileOntoItself) {
  TempFolder folder;
  const auto input = folder.write("x.csv", csv);
  fs::create_hard_link(input, folder.path() / "hard.csv");
  fs::create_symlink("x.csv", folder.path() / "soft.csv");
  for (const char* output : {"x.csv", "hard.csv", "soft.csv", "./x.csv"}) {
    const auto target = (folder.path() / output).string();
    try {
      importfile(input.string(), target, {.truncate = true});
      ADD_FAILURE() << output;
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()),
                input.string() + " and " + target + " are the same file; importing a file onto itself would destroy it");
    }
    EXPECT_EQ(readbytes(input), csv) << output;
  }
  EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"hard.csv", "soft.csv", "x.csv"}));
}

// An import stopped by a signal leaves no file behind: the new file has
// no name until it is complete, and where the file system cannot make
// such a file, its hidden name is removed on SIGINT and SIGTERM.
TEST(ImportFile, AnInterruptedImportLeavesNothingBehind) {
  struct Case {
    int signal;
    bool named;  // the file system refuses nameless files
  };
  for (const Case& each : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGKILL, false},
                           Case{SIGINT, true}, Case{SIGTERM, true}}) {
    TempFolder folder;
    folder.write("old.rar", "old");
    // The new file in the folder is made by the last open of an output.
    posix::clearfailures();
    { OutputFile probe((folder.path() / "old.rar").string()); }
    const int newfile = posix::callcount(posix::Call::open);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(pipe[0], 0);
      ::close(pipe[1]);
      if (each.named) posix::failcall(posix::Call::open, newfile, EOPNOTSUPP);
      try {
        importfile("-", (folder.path() / "old.rar").string(), {});
      } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        ::_exit(3);
      }
      ::_exit(0);
    }
    ::close(pipe[0]);
    ::signal(SIGPIPE, SIG_IGN);
    std::string rows = "name,latitude,longitude\n";
    for (int i = 0; i < 20000; ++i) rows += "地名" + std::to_string(i) + ",30,120\n";
    ASSERT_EQ(posix::writeall(pipe[1], rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    // Most rows are read and written, the input has not ended: the new
    // file has no name, or its hidden one.
    const std::size_t shown = each.named ? 2 : 1;
    for (int i = 0; i < 500 && entries(folder.path()).size() != shown; ++i) ::usleep(10000);
    EXPECT_EQ(entries(folder.path()).size(), shown) << "signal " << each.signal;
    ::kill(child, each.signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == each.signal) << status;
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"old.rar"}) << "signal " << each.signal;
    EXPECT_EQ(readbytes(folder.path() / "old.rar"), "old");
  }
}

// Rows are taken, checked and written as they come, and no field is read
// whole when it is longer than any place field holds: an endless field is
// an error after a few kilobytes.
TEST(ImportFile, ReadsAsItGoesAndBoundsWhatItHolds) {
  std::size_t given = 0;
  auto endless = [&given](char* buffer, std::size_t size) {
    const std::string header = "name,latitude,longitude\n";
    for (std::size_t i = 0; i < size; ++i, ++given) buffer[i] = given < header.size() ? header[given] : 'a';
    return size;
  };
  std::string out;
  try {
    importcsv(endless, [&out](std::string_view bytes) { out += bytes; }, {.truncate = true});
    ADD_FAILURE() << "an endless field was read to its end";
  } catch (const CsvError& error) {
    EXPECT_EQ(std::string(error.what()),
              "line 2, column name: the field is longer than 4096 bytes, more than any place field holds");
  }
  EXPECT_LE(given, 1u << 17);

  // The first record is out before the input has ended.
  const std::string rows = csv + "上海,31.2,121.5\n";
  std::size_t at = 0;
  std::size_t written = 0;
  auto slow = [&](char* buffer, std::size_t size) {
    if (at == rows.size()) {
      EXPECT_GE(written, headersize + recordsize);
      return std::size_t{0};
    }
    const std::size_t count = std::min<std::size_t>({size, 16, rows.size() - at});
    std::copy_n(rows.data() + at, count, buffer);
    at += count;
    if (at > csv.size() + 8) {
      EXPECT_GE(written, headersize + recordsize) << "nothing written yet";
    }
    return count;
  };
  EXPECT_EQ(importcsv(slow, [&written](std::string_view bytes) { written += bytes.size(); }, {}), 2u);
}

// A replaced file keeps the access that others were given: its ACL and
// user attributes, where the file system keeps them.
TEST(OutputFile, CarriesTheAclAndUserAttributesOver) {
  TempFolder folder;
  const auto target = folder.write("shared.rar", "old");
  if (::setxattr(target.c_str(), "user.origin", "survey", 6, 0) != 0) {
    GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
  }
  // An ACL that lets user 65534 read: user::rw-, user:65534:r--, group::r--, mask::r--, other::---
  const unsigned char acl[] = {2, 0, 0, 0,                                  // version
                               1, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,          // user::rw-
                               2, 0, 4, 0, 0xfe, 0xff, 0, 0,                // user:65534:r--
                               4, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,          // group::r--
                               0x10, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,       // mask::r--
                               0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};      // other::---
  const bool haveacl = ::setxattr(target.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;
  const mode_t mode = modeof(target);
  importtext(csv, target.string());
  EXPECT_EQ(readbytes(target), imported);
  char value[64] = {};
  EXPECT_EQ(::getxattr(target.c_str(), "user.origin", value, sizeof value), 6);
  EXPECT_STREQ(value, "survey");
  EXPECT_EQ(modeof(target), mode);
  if (!haveacl) GTEST_SKIP() << "no ACLs on this file system";
  unsigned char back[sizeof acl] = {};
  ASSERT_EQ(::getxattr(target.c_str(), "system.posix_acl_access", back, sizeof back),
            static_cast<ssize_t>(sizeof acl));
  EXPECT_EQ(std::memcmp(back, acl, sizeof acl), 0);
}

// Each call on files failing in turn, as a failing disk would make it
// fail: the import fails naming the file, the old file is as it was, and
// nothing is left beside it.
TEST(ImportFile, FailsCleanlyWhereverAFileCallFails) {
  using posix::Call;
  for (const Call call : {Call::open, Call::read, Call::write, Call::fsync, Call::link, Call::rename}) {
    for (const bool existing : {true, false}) {
      for (int nth = 1;; ++nth) {
        TempFolder folder;
        const auto input = folder.write("in.csv", csv);
        if (existing) folder.write("out.rar", "old");
        posix::clearfailures();
        posix::failcall(call, nth, EIO);
        bool failed = false;
        try {
          importfile(input.string(), (folder.path() / "out.rar").string(), {});
        } catch (const FileError& error) {
          failed = true;
          EXPECT_NE(std::string(error.what()).find("Input/output error"), std::string::npos) << error.what();
        }
        const bool reached = posix::callcount(call) >= nth;
        posix::clearfailures();
        const std::string what = "call " + std::to_string(static_cast<int>(call)) + " #" + std::to_string(nth);
        if (!failed) {
          // The failure came where it could be passed over (the folder's
          // fsync), or after the last call: the new file is complete.
          EXPECT_EQ(readbytes(folder.path() / "out.rar"), imported) << what;
          EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"in.csv", "out.rar"})) << what;
          if (!reached) break;
        } else if (existing) {
          EXPECT_EQ(readbytes(folder.path() / "out.rar"), "old") << what;
          EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"in.csv", "out.rar"})) << what;
        } else {
          EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"in.csv"}) << what;
        }
        ASSERT_LT(nth, 20) << what;
      }
    }
  }
}

}  // namespace
}  // namespace tessavon
