// blockread FILE: reads a place file the way the lookup does, in blocks of
// the same size, and touches the first name byte of every record. What this
// costs is the floor under any lookup.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "placedata/placefile.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: blockread FILE\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  using tessavon::recordsize;
  std::vector<unsigned char> buffer(tessavon::PlaceFile::blockrecords * recordsize);
  unsigned long sum = 0;
  ssize_t got;
  while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
    for (std::size_t at = 0; at + recordsize <= static_cast<std::size_t>(got); at += recordsize) {
      sum += buffer[at + tessavon::fields::name.offset];
    }
  }
  ::close(fd);
  std::printf("%lu\n", sum);
  return got < 0 ? 2 : 0;
}
