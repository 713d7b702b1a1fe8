#include "placedata/files.h"

#include <linux/magic.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <algorithm>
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
// A signal that does not end the program (the caller set it to be
// ignored, as nohup does, or handles it) is left as it is: removing the
// names then would only make the job fail at its end.
namespace cleanup {
constexpr std::size_t slots = 8;
volatile sig_atomic_t folders[slots] = {-1, -1, -1, -1, -1, -1, -1, -1};
char names[slots][NAME_MAX + 1];
struct sigaction previous[3];
bool installed[3] = {};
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
      for (std::size_t i = 0; i < std::size(signals); ++i) {
        installed[i] = ::sigaction(signals[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler == SIG_DFL &&
                       (previous[i].sa_flags & SA_SIGINFO) == 0 && ::sigaction(signals[i], &action, nullptr) == 0;
      }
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
    for (std::size_t i = 0; i < std::size(signals); ++i) {
      if (std::exchange(installed[i], false)) ::sigaction(signals[i], &previous[i], nullptr);
    }
  }
}
}  // namespace cleanup

// The name a new file has beside its target while it is incomplete.
std::string hiddenname(const std::string& entry) { return "." + entry + ".incomplete-" + randomsuffix(); }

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

namespace {

// Where an output's target leads: the folder that holds the file it names
// and that file's name there, and the file itself (O_PATH) where there is
// one. Every link on the way is followed as the kernel follows it,
// component by component, except one that another user owns in a
// world-writable sticky folder: the kernel's protected_symlinks refuses to
// follow such a link, which may have been put there to make someone else
// write where they did not mean to, and some machines have that rule off.
struct Resolved {
  posix::Descriptor folder;
  std::string entry;
  posix::Descriptor file;
  bool throughlink = false;  // the last name was reached through a link
};

constexpr int maxlinks = 40;  // as the kernel's

Resolved resolvetarget(const std::string& name, const std::string& target) {
  auto fail = [&name](const std::string& problem, int error = 0) { return fileerror(name, problem, error); };
  // The components still to walk, the next one last.
  std::vector<std::string> parts;
  auto push = [&parts](std::string_view path) {
    std::vector<std::string> split;
    for (std::size_t at = 0; at <= path.size();) {
      const std::size_t slash = std::min(path.find('/', at), path.size());
      if (slash > at) split.emplace_back(path.substr(at, slash - at));
      at = slash + 1;
    }
    parts.insert(parts.end(), split.rbegin(), split.rend());
  };
  auto root = [&fail](bool absolute) {
    posix::Descriptor at(posix::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY));
    if (!at.valid()) throw fail("cannot write", errno);
    return at;
  };
  Resolved resolved;
  posix::Descriptor at = root(target.starts_with('/'));
  push(target);
  int links = 0;
  bool throughlink = false;
  while (!parts.empty()) {
    const std::string part = std::move(parts.back());
    parts.pop_back();
    const bool last = parts.empty();
    posix::Descriptor next(posix::openat(at.get(), part.c_str(), O_PATH | O_NOFOLLOW));
    if (!next.valid()) {
      if (errno == ENOENT && last) {
        if (throughlink) throw fail("is a link to nothing; not writing through it");
        resolved.folder = std::move(at);
        resolved.entry = part;
        return resolved;
      }
      throw fail("cannot write", errno);
    }
    struct stat info {};
    if (posix::fstat(next.get(), &info) != 0) throw fail("cannot write", errno);
    if (!S_ISLNK(info.st_mode)) {
      if (last) {
        resolved.folder = std::move(at);
        resolved.entry = part;
        resolved.file = std::move(next);
        resolved.throughlink = throughlink;
        return resolved;
      }
      at = std::move(next);
      continue;
    }
    struct stat where {};
    if (posix::fstat(at.get(), &where) == 0 && (where.st_mode & S_ISVTX) && (where.st_mode & S_IWOTH) &&
        info.st_uid != ::geteuid() && info.st_uid != where.st_uid) {
      throw fail("leads through a link that another user owns in a folder that everyone may write to (" + part +
                 "); not writing through it");
    }
    if (++links > maxlinks) throw fail("cannot write", ELOOP);
    const std::string text = posix::readlinkat(next.get(), "");
    if (text.empty()) throw fail("cannot write", errno ? errno : ENOENT);
    if (text.starts_with('/')) at = root(true);
    throughlink = throughlink || last;
    push(text);
    if (parts.empty()) throw fail("names no file to write");
  }
  throw fail("names no file to write");
}

}  // namespace

OutputFile::OutputFile(const std::string& target) : name_(target) {
  if (target.empty()) throw FileError("the output file name is empty");
  if (target == "-") {
    struct stat info {};
    if (posix::fstat(1, &info) == 0 && S_ISREG(info.st_mode)) existing_ = info;
    if (posix::fstat(1, &info) == 0 && S_ISCHR(info.st_mode)) {
      // A terminal, /dev/null: written as it comes.
      kind_ = Kind::direct;
      device_ = info;
      direct_ = 1;
      return;
    }
    kind_ = Kind::spooled;
    spool();
    return;
  }
  const std::filesystem::path path(target);
  const std::string entry = path.filename().string();
  if (entry.empty() || entry == "." || entry == "..") {
    struct stat info {};
    if (posix::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      throw fileerror(name_, "is a folder, not a file to write");
    }
    throw fileerror(name_, "names no file to write");
  }
  Resolved resolved = resolvetarget(name_, target);
  folder_ = std::move(resolved.folder);
  entry_ = std::move(resolved.entry);
  resolved_ = std::move(resolved.file);
  if (posix::fstat(folder_.get(), &folderidentity_) != 0) fail("cannot write", errno);
  if (resolved_.valid()) {
    struct stat info {};
    if (posix::fstat(resolved_.get(), &info) != 0) fail("cannot write", errno);
    if (S_ISDIR(info.st_mode)) throw fileerror(name_, "is a folder, not a file to write");
    if (S_ISCHR(info.st_mode)) {
      kind_ = Kind::direct;
      device_ = info;
      out_.reset(posix::open(descriptorpath(resolved_.get()).c_str(), O_WRONLY | O_NOCTTY));
      if (!out_.valid()) fail("cannot write", errno);
      direct_ = out_.get();
      return;
    }
    if (S_ISFIFO(info.st_mode)) {
      kind_ = Kind::spooled;
      device_ = info;
      spool();
      return;
    }
    if (!S_ISREG(info.st_mode)) {
      throw fileerror(name_, "is not a file, a character device or a FIFO; not writing to it");
    }
    existing_ = info;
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
    const std::string hidden = hiddenname(entry_);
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

void OutputFile::fail(const char* what, int error) { throw fileerror(name_, what, error); }

bool OutputFile::sameas(const OutputFile& other) const {
  if (this == &other) return true;
  const bool device = (device_ && S_ISCHR(device_->st_mode)) || (other.device_ && S_ISCHR(other.device_->st_mode));
  if (device) return false;
  if (name_ == "-" && other.name_ == "-") return true;
  auto identity = [](const OutputFile& output) { return output.existing_ ? output.existing_ : output.device_; };
  const auto mine = identity(*this);
  const auto theirs = identity(other);
  if (mine && theirs) return samefile(*mine, *theirs);
  if (mine || theirs || kind_ != Kind::file || other.kind_ != Kind::file) return false;
  // Two new names: one file where they are one name in one folder.
  return samefile(folderidentity_, other.folderidentity_) && entry_ == other.entry_;
}

// A nameless file for what goes to standard output or a FIFO; memory
// where none can be made.
void OutputFile::spool() {
  const char* folder = std::getenv("TMPDIR");
  for (const char* candidate : {folder, "/tmp"}) {
    if (!candidate || !*candidate) continue;
    out_.reset(posix::open(candidate, O_TMPFILE | O_RDWR, 0600));
    if (out_.valid()) return;
  }
}

void OutputFile::write(std::string_view bytes) {
  if (failed_) throw FileError(*failed_);
  buffer_ += bytes;
  if (buffer_.size() >= bufferbytes) flush();
}

void OutputFile::flush() {
  if (failed_) throw FileError(*failed_);
  if (buffer_.empty()) return;
  const int fd = kind_ == Kind::direct ? direct_ : out_.get();
  if (fd < 0) {
    memoryspool_ += buffer_;
  } else if (posix::writeall(fd, buffer_.data(), buffer_.size()) < 0) {
    // What was written of it is in the file now, the rest is not: the
    // output is no good from here on.
    const int error = errno;
    buffer_.clear();
    failed_ = fileerror(kind_ == Kind::direct && direct_ == 1 ? "<stdout>" : name_, "cannot write", error).what();
    throw FileError(*failed_);
  }
  buffer_.clear();
}

void OutputFile::commit() {
  OutputFile* const self = this;
  commitall(std::span<OutputFile* const>(&self, 1));
}

void OutputFile::commitall(std::span<OutputFile* const> outputs) {
  // Files first, then what cannot be taken back, then the names.
  for (const bool files : {true, false}) {
    for (OutputFile* output : outputs) {
      if ((output->kind_ == Kind::file) == files) output->prepare();
    }
  }
  sigset_t held;
  sigset_t previous;
  ::sigemptyset(&held);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&held, number);
  ::pthread_sigmask(SIG_BLOCK, &held, &previous);
  try {
    for (OutputFile* output : outputs) output->publish();
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void OutputFile::writespool(int fd) {
  const std::string name = name_ == "-" ? "<stdout>" : name_;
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

void OutputFile::prepare() {
  flush();
  switch (kind_) {
    case Kind::direct:
      break;
    case Kind::spooled:
      if (name_ == "-") {
        writespool(1);
      } else {
        // The FIFO resolved at the start, opened again for writing; it
        // waits here for its reader.
        posix::Descriptor target(posix::open(descriptorpath(resolved_.get()).c_str(), O_WRONLY | O_NOCTTY));
        if (!target.valid()) fail("cannot write", errno);
        writespool(target.get());
        if (target.close() != 0) fail("cannot write", errno);
      }
      break;
    case Kind::file: {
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
      // A hidden name beside the target, from which it is renamed.
      if (nameless_) hide(fd);
      if (out_.close() != 0) {
        const int error = errno;
        discard();
        fail("cannot write", error);
      }
      break;
    }
  }
  prepared_ = true;
}

// Gives a nameless file its hidden name.
void OutputFile::hide(int fd) {
  const std::string from = descriptorpath(fd);
  while (temporary_.empty()) {
    const std::string hidden = hiddenname(entry_);
    if (posix::linkat(AT_FDCWD, from.c_str(), folder_.get(), hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = hidden;
      cleanupslot_ = cleanup::remember(folder_.get(), temporary_);
    } else if (errno != EEXIST) {
      fail("cannot write", errno);
    }
  }
}

void OutputFile::publish() {
  if (!prepared_) fail("cannot write", EINVAL);
  if (kind_ == Kind::file) {
    if (posix::renameat(folder_.get(), temporary_.c_str(), folder_.get(), entry_.c_str()) != 0) {
      const int error = errno;
      discard();
      fail("cannot replace", error);
    }
    temporary_.clear();
    cleanup::forget(std::exchange(cleanupslot_, -1));
    // The new name itself, kept as the data are.
    posix::Descriptor folder(posix::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY));
    if (folder.valid()) posix::fsync(folder.get());
  } else if (kind_ == Kind::direct && out_.valid() && out_.close() != 0) {
    fail("cannot write", errno);
  }
  committed_ = true;
}

void checknotsame(const InputFile& input, const OutputFile& output) {
  if (output.existing() && samefile(input.identity(), *output.existing())) {
    throw FileError(input.name() + " and " + output.name() +
                    " are the same file; importing a file onto itself would destroy it");
  }
}

}  // namespace tessavon
