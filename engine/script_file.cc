/*
 * Reads a file through POSIX calls in 64 KiB chunks and appends them to `text`, which is not
 * cleared first.
 */
#include "script_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine {

bool ReadScript(const std::string& path, std::string* text, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  char chunk[65536];
  for (;;) {
    // A read interrupted by a signal is retried; any other error closes the file and reports
    // strerror.
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      text->append(chunk, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      *error = std::strerror(errno);
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

}  // namespace engine
