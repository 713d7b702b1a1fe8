#include "placedata/files.h"

#include <linux/magic.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace tessavon {

namespace {

constexpr std::size_t bufferbytes = 1 << 16;

FileError fileerror(const std::string& name, const std::string& problem, int error = 0) {
  return FileError(name + ": " + problem + (error ? ": " + posix::errortext(error) : ""));
}

bool samefile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Files of the kernel's own, which need not ever end.
bool kernelfile(int fd) {
  const long type = posix::filesystemtype(fd);
  return type == PROC_SUPER_MAGIC || type == SYSFS_MAGIC;
}

// "/proc/self/fd/N": the file a descriptor is open on, by a path.
std::string descriptorpath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool haveprocfs() { return posix::access("/proc/self/fd", X_OK) == 0; }

std::string randomsuffix() {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(std::rand());
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 4));
  }
  std::string suffix;
  for (const unsigned char byte : bytes) suffix += letters[byte % (sizeof letters - 1)];
  return suffix;
}

// The hidden names new files have in their folders while they have one;
// SIGINT, SIGTERM and SIGHUP remove them before the program ends by them.
namespace cleanup {
constexpr std::size_t slots = 8;
volatile sig_atomic_t folders[slots] = {-1, -1, -1, -1, -1, -1, -1, -1};
char names[slots][NAME_MAX + 1];
struct sigaction previous[3];
int taken = 0;
constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onsignal(int number) {
  for (std::size_t slot = 0; slot < slots; ++slot) {
    if (folders[slot] >= 0) ::unlinkat(folders[slot], names[slot], 0);
  }
  for (std::size_t i = 0; i < std::size(signals); ++i) {
    if (signals[i] == number) ::sigaction(number, &previous[i], nullptr);
  }
  ::raise(number);
}

// The slot the name is kept in, or -1 when all are taken (the name is
// then not removed on a signal).
int remember(int folder, const std::string& hidden) {
  for (std::size_t slot = 0; slot < slots; ++slot) {
    if (folders[slot] >= 0) continue;
    hidden.copy(names[slot], NAME_MAX);
    names[slot][std::min<std::size_t>(hidden.size(), NAME_MAX)] = '\0';
    if (taken++ == 0) {
      struct sigaction action {};
      action.sa_handler = onsignal;
      ::sigemptyset(&action.sa_mask);
      for (std::size_t i = 0; i < std::size(signals); ++i) ::sigaction(signals[i], &action, &previous[i]);
    }
    folders[slot] = folder;
    return static_cast<int>(slot);
  }
  return -1;
}

void forget(int slot) {
  if (slot < 0) return;
  folders[slot] = -1;
  if (--taken == 0) {
    for (std::size_t i = 0; i < std::size(signals); ++i) ::sigaction(signals[i], &previous[i], nullptr);
  }
}
}  // namespace cleanup

mode_t newfilemode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

InputFile::InputFile(const std::string& path) : name_(path == "-" ? "<stdin>" : path) {
  if (path.empty()) throw FileError("the input file name is empty");
  const bool standard = path == "-" || path == "/dev/stdin";
  if (!standard) {
    owned_.reset(posix::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (!owned_.valid()) throw fileerror(name_, "cannot read", errno);
    fd_ = owned_.get();
  }
  if (posix::fstat(fd_, &identity_) != 0) throw fileerror(name_, "cannot read", errno);
  if (S_ISDIR(identity_.st_mode)) throw fileerror(name_, "is a folder, not a CSV file");
  if (!standard) {
    if (!S_ISREG(identity_.st_mode) && !S_ISFIFO(identity_.st_mode)) {
      throw fileerror(name_, "is a device, not a CSV file; to read from a pipe or a terminal, give - for standard input");
    }
    if (kernelfile(fd_)) throw fileerror(name_, "is a file of the kernel's, not a CSV file");
    if (S_ISFIFO(identity_.st_mode)) {
      // Opened again to wait for its writer, as cat waits.
      owned_.reset(posix::open(descriptorpath(fd_).c_str(), O_RDONLY | O_NOCTTY));
      if (!owned_.valid()) throw fileerror(name_, "cannot read", errno);
      fd_ = owned_.get();
    }
    posix::setblocking(fd_);
  }
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
  const ssize_t got = posix::read(fd_, buffer, size);
  if (got < 0) throw fileerror(name_, "cannot read", errno);
  return static_cast<std::size_t>(got);
}

OutputFile::OutputFile(const std::string& target) : name_(target) {
  if (target.empty()) throw FileError("the output file name is empty");
  if (target == "-") {
    kind_ = Kind::standardoutput;
    struct stat info {};
    if (posix::fstat(1, &info) == 0 && S_ISREG(info.st_mode)) existing_ = info;
    spool();
    return;
  }
  const std::filesystem::path path(target);
  const std::string entry = path.filename().string();
  const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
  if (entry.empty() || entry == "." || entry == "..") {
    struct stat info {};
    if (posix::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      throw fileerror(name_, "is a folder, not a file to write");
    }
    throw fileerror(name_, "names no file to write");
  }
  folder_.reset(posix::open(folder.c_str(), O_PATH | O_DIRECTORY));
  if (!folder_.valid()) fail("cannot write", errno);
  entry_ = entry;

  struct stat named {};
  if (posix::fstatat(folder_.get(), entry_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) fail("cannot write", errno);
  } else {
    if (S_ISLNK(named.st_mode)) {
      // What the kernel's protected_symlinks refuses: following a link that
      // someone else put in a folder that everyone may write to.
      struct stat where {};
      if (posix::fstat(folder_.get(), &where) == 0 && (where.st_mode & S_ISVTX) &&
          (where.st_mode & S_IWOTH) && named.st_uid != ::geteuid() && named.st_uid != where.st_uid) {
        throw fileerror(name_, "is a link that another user owns in a folder that everyone may "
                               "write to; not writing through it");
      }
    }
    // One answer for what the target names, used from here on.
    resolved_.reset(posix::openat(folder_.get(), entry_.c_str(), O_PATH));
    if (!resolved_.valid()) {
      if (errno == ENOENT) throw fileerror(name_, "is a link to nothing; not writing through it");
      fail("cannot write", errno);
    }
    struct stat info {};
    if (posix::fstat(resolved_.get(), &info) != 0) fail("cannot write", errno);
    if (S_ISDIR(info.st_mode)) throw fileerror(name_, "is a folder, not a file to write");
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
      kind_ = Kind::direct;
      spool();
      return;
    }
    if (!S_ISREG(info.st_mode)) {
      throw fileerror(name_, "is not a file, a character device or a FIFO; not writing to it");
    }
    existing_ = info;
    if (S_ISLNK(named.st_mode)) {
      // The new file goes beside the file the link names, which must be
      // the one resolved above.
      const std::filesystem::path file = posix::realpath(target.c_str());
      if (file.empty()) fail("cannot write", errno);
      folder_.reset(posix::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY));
      if (!folder_.valid()) fail("cannot write", errno);
      entry_ = file.filename().string();
      struct stat there {};
      if (posix::fstatat(folder_.get(), entry_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
          !samefile(there, info)) {
        throw fileerror(name_, "changed while it was being looked at; try again");
      }
    }
  }

  // The new file, without a name until it is complete where the file
  // system allows it.
  if (haveprocfs()) {
    out_.reset(posix::openat(folder_.get(), ".", O_TMPFILE | O_WRONLY, 0600));
    nameless_ = out_.valid();
    if (!nameless_ && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      fail("cannot write", errno);
    }
  }
  while (!out_.valid()) {
    const std::string hidden = "." + entry_ + "." + randomsuffix();
    out_.reset(posix::openat(folder_.get(), hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (out_.valid()) {
      temporary_ = hidden;
      cleanupslot_ = cleanup::remember(folder_.get(), temporary_);
    } else if (errno != EEXIST) {
      fail("cannot write", errno);
    }
  }
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

void OutputFile::discard() {
  out_.reset();
  if (!temporary_.empty()) {
    posix::unlinkat(folder_.get(), temporary_.c_str(), 0);
    temporary_.clear();
    cleanup::forget(std::exchange(cleanupslot_, -1));
  }
}

void OutputFile::fail(const char* what, int error) const { throw fileerror(name_, what, error); }

// A nameless file for what goes to standard output, a device or a FIFO;
// memory where none can be made.
void OutputFile::spool() {
  const char* folder = std::getenv("TMPDIR");
  for (const char* candidate : {folder, "/tmp"}) {
    if (!candidate || !*candidate) continue;
    out_.reset(posix::open(candidate, O_TMPFILE | O_RDWR, 0600));
    if (out_.valid()) return;
  }
}

void OutputFile::write(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= bufferbytes) flush();
}

void OutputFile::flush() {
  if (buffer_.empty()) return;
  if (!out_.valid()) {
    memoryspool_ += buffer_;
  } else if (posix::writeall(out_.get(), buffer_.data(), buffer_.size()) < 0) {
    fail("cannot write", errno);
  }
  buffer_.clear();
}

void OutputFile::commit() {
  flush();
  switch (kind_) {
    case Kind::standardoutput:
      commitspool(1);
      break;
    case Kind::direct: {
      // The device or FIFO resolved at the start, opened again for
      // writing; a FIFO waits here for its reader.
      posix::Descriptor target(posix::open(descriptorpath(resolved_.get()).c_str(), O_WRONLY | O_NOCTTY));
      if (!target.valid()) fail("cannot write", errno);
      commitspool(target.get());
      if (target.close() != 0) fail("cannot write", errno);
      break;
    }
    case Kind::file:
      commitfile();
      break;
  }
  committed_ = true;
}

void OutputFile::commitspool(int fd) {
  const std::string name = kind_ == Kind::standardoutput ? "<stdout>" : name_;
  if (!out_.valid()) {
    if (posix::writeall(fd, memoryspool_.data(), memoryspool_.size()) < 0) {
      throw fileerror(name, "cannot write", errno);
    }
    return;
  }
  std::vector<char> chunk(bufferbytes);
  off_t offset = 0;
  while (true) {
    const ssize_t got = posix::pread(out_.get(), chunk.data(), chunk.size(), offset);
    if (got < 0) fail("cannot write", errno);
    if (got == 0) break;
    if (posix::writeall(fd, chunk.data(), static_cast<std::size_t>(got)) < 0) {
      throw fileerror(name, "cannot write", errno);
    }
    offset += got;
  }
}

void OutputFile::commitfile() {
  const int fd = out_.get();
  if (existing_) {
    // The owner where this user may give it, else at least the group.
    if (posix::fchown(fd, existing_->st_uid, existing_->st_gid) != 0) {
      [[maybe_unused]] const int ignored = posix::fchown(fd, static_cast<uid_t>(-1), existing_->st_gid);
    }
    if (posix::fchmod(fd, existing_->st_mode & 07777) != 0) fail("cannot write", errno);
    // The access list and the user's own attributes, where the file
    // system keeps them.
    const std::string from = descriptorpath(resolved_.get());
    std::vector<char> names(static_cast<std::size_t>(std::max<ssize_t>(posix::listxattr(from.c_str(), nullptr, 0), 0)));
    const ssize_t listed = names.empty() ? 0 : posix::listxattr(from.c_str(), names.data(), names.size());
    for (std::size_t at = 0; listed > 0 && at < static_cast<std::size_t>(listed);) {
      const std::string attribute(names.data() + at);
      at += attribute.size() + 1;
      if (attribute != "system.posix_acl_access" && !attribute.starts_with("user.")) continue;
      const ssize_t size = posix::getxattr(from.c_str(), attribute.c_str(), nullptr, 0);
      if (size < 0) continue;
      std::vector<char> value(static_cast<std::size_t>(size));
      const ssize_t got = posix::getxattr(from.c_str(), attribute.c_str(), value.data(), value.size());
      if (got < 0) continue;
      if (posix::fsetxattr(fd, attribute.c_str(), value.data(), static_cast<std::size_t>(got)) != 0 &&
          errno != ENOTSUP) {
        throw fileerror(name_, "cannot carry over the attribute " + attribute, errno);
      }
    }
  } else if (posix::fchmod(fd, newfilemode()) != 0) {
    fail("cannot write", errno);
  }
  if (posix::fsync(fd) != 0) fail("cannot write", errno);

  if (nameless_) {
    const std::string from = descriptorpath(fd);
    // A new file takes its name at once; a file that is there is replaced
    // by a rename, from a hidden name the new file has for that moment.
    const bool linked =
        !existing_ && posix::linkat(AT_FDCWD, from.c_str(), folder_.get(), entry_.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!linked && !existing_ && errno != EEXIST) fail("cannot write", errno);
    while (!linked && temporary_.empty()) {
      const std::string hidden = "." + entry_ + "." + randomsuffix();
      if (posix::linkat(AT_FDCWD, from.c_str(), folder_.get(), hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = hidden;
        cleanupslot_ = cleanup::remember(folder_.get(), temporary_);
      } else if (errno != EEXIST) {
        fail("cannot write", errno);
      }
    }
  }
  // Closed before its rename; a file that took its name at once was kept
  // by fsync already.
  if (out_.close() != 0 && !temporary_.empty()) {
    const int error = errno;
    discard();
    fail("cannot write", error);
  }
  if (!temporary_.empty()) {
    if (posix::renameat(folder_.get(), temporary_.c_str(), folder_.get(), entry_.c_str()) != 0) {
      const int error = errno;
      discard();
      fail("cannot replace", error);
    }
    temporary_.clear();
    cleanup::forget(std::exchange(cleanupslot_, -1));
  }
  // The new name itself, kept as the data are.
  posix::Descriptor folder(posix::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY));
  if (folder.valid()) posix::fsync(folder.get());
}

void checknotsame(const InputFile& input, const OutputFile& output) {
  if (output.existing() && samefile(input.identity(), *output.existing())) {
    throw FileError(input.name() + " and " + output.name() +
                    " are the same file; importing a file onto itself would destroy it");
  }
}

}  // namespace tessavon
