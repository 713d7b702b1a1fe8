/*
 * Reads an input whole and writes an output whole for the command line, turning every failure into
 * a FileError whose message begins with the file's name and ends with the system's error text
 * where there is one. readwhole reads a descriptor in 64 KiB pieces until end of file. writewhole
 * chooses a path by what the target is: standard output, a device or FIFO written in place, or a
 * regular file handed to replace. replace writes a temporary beside the file, carries over its
 * mode and owner, syncs it and renames it over the file. Reads and writes retry on EINTR, so a
 * signal does not cut the data short.
 */
#include "cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tessavon {

namespace {

// Gives "name: problem", followed by ": " and strerror's text only when error is nonzero, so
// callers pass 0 for faults that have no errno.
FileError fileerror(const std::string& name, const std::string& problem, int error = 0) {
  return FileError(name + ": " + problem + (error ? std::string(": ") + std::strerror(error) : ""));
}

// Writes all bytes; false with errno set on an error.
bool writeall(int fd, std::string_view bytes) {
  // write may take fewer bytes than asked, so each pass advances done by what was written; an
  // empty view writes nothing and returns true.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// A new file beside path, renamed over it when complete; with the mode
// and owner of the file it replaces, if any.
void replace(const std::string& name, const std::filesystem::path& path, std::string_view bytes,
             const struct stat* old) {
  // A bare file name has no parent, so "." puts the temporary in the current folder. Keeping it
  // beside the target keeps the rename within one filesystem, where it replaces the name in one
  // step.
  const auto folder = path.has_parent_path() ? path.parent_path() : ".";
  // For "out/a.rar" this is "out/.a.rar.XXXXXX"; mkstemp fills in the six X's in place, which is
  // why temporary is a mutable string.
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw fileerror(name, "cannot write", errno);
  // errno is saved before close and unlink can change it, so the message reports the call that
  // failed.
  auto fail = [&](const char* what) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return fileerror(name, what, error);
  };
  if (!writeall(fd, bytes)) throw fail("cannot write");
  if (old) {
    // The owner where this user may give it, else at least the group.
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
      // A failed chown is not an error. The result of the group-only attempt is ignored, so the
      // file may keep this user's owner and group.
      [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    }
    // Keeps the permission, set-ID and sticky bits. It comes after fchown because changing the
    // owner can clear the set-ID bits.
    if (::fchmod(fd, old->st_mode & 07777) != 0) throw fail("cannot write");
  } else {
    // mkstemp makes the file private; give it the mode of any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // umask can be read only by setting it, so it is set to 0 and put back at once; a mask of 022
    // gives mode 0644.
    if (::fchmod(fd, 0666 & ~mask) != 0) throw fail("cannot write");
  }
  // Syncing before the rename means the new bytes are on disk before they take the old file's
  // name.
  if (::fsync(fd) != 0) throw fail("cannot write");
  // close can report a delayed write error. The descriptor is gone by then, so fail, which would
  // close it again, is not used.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw fileerror(name, "cannot write", error);
  }
  // If the rename fails, the old file is untouched and only the temporary is removed.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw fileerror(name, "cannot replace", error);
  }
}

}  // namespace

std::string readwhole(const std::string& input) {
  const bool standard = input == "-";
  const std::string name = standard ? "<stdin>" : input;
  // "-" reads descriptor 0, which is left open on every path below.
  const int fd = standard ? 0 : ::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw fileerror(name, "cannot read", errno);
  struct stat info {};
  // A folder can be opened read-only, so it is rejected here by name. If fstat itself fails,
  // reading goes on.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    if (!standard) ::close(fd);
    throw fileerror(name, "is a folder, not a CSV file");
  }
  std::string bytes;
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (!standard) ::close(fd);
      throw fileerror(name, "cannot read", error);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (!standard) ::close(fd);
  return bytes;
}

void writewhole(const std::string& target, std::string_view bytes) {
  if (target.empty()) throw FileError("the output file name is empty");
  if (target == "-") {
    if (!writeall(1, bytes)) throw fileerror("<stdout>", "cannot write", errno);
    return;
  }
  struct stat info {};
  // stat follows links. ENOENT together with a successful lstat means a link that points to
  // nothing, which is refused. Any other stat error stops the write.
  if (::stat(target.c_str(), &info) != 0) {
    const int error = errno;
    if (error != ENOENT) throw fileerror(target, "cannot write", error);
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0) {
      throw fileerror(target, "is a link to nothing; not writing through it");
    }
    // Nothing is there yet, so replace creates the file with no old mode or owner to copy.
    replace(target, target, bytes, nullptr);
    return;
  }
  // A device or FIFO cannot be renamed over, so it is opened and written in place.
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw fileerror(target, "cannot write", errno);
    const bool wrote = writeall(fd, bytes);
    // errno is taken right after the write, because close may overwrite it; if the write
    // succeeded, close's own errno is reported.
    const int error = errno;
    if (::close(fd) != 0 || !wrote) throw fileerror(target, "cannot write", wrote ? errno : error);
    return;
  }
  if (S_ISDIR(info.st_mode)) throw fileerror(target, "is a folder, not a file to write");
  if (!S_ISREG(info.st_mode)) {
    throw fileerror(target, "is not a file, a character device or a FIFO; not writing to it");
  }
  // Through links, to the file they name, in its own folder.
  char* resolved = ::realpath(target.c_str(), nullptr);
  // realpath resolves every link, so the new file is made beside the real file and a link keeps
  // pointing at it. The malloc'd result is freed once copied into path.
  if (!resolved) throw fileerror(target, "cannot write", errno);
  const std::filesystem::path path(resolved);
  std::free(resolved);
  // info came from stat, which follows links, so the mode and owner carried over are those of the
  // file the link names.
  replace(target, path, bytes, &info);
}

}  // namespace tessavon
