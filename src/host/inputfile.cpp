#include "host/inputfile.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string notPlainFileMessage(const std::string& name) { return name + ": not a plain file"; }

int openInputDescriptor(const std::string& path, std::string& err) {
  err.clear();
  // Without O_NONBLOCK, opening a named pipe waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    // A socket cannot be opened at all; it is no plain file either. The
    // caller may still want to know why the open failed.
    const int why = errno;
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) err = notPlainFileMessage(path);
    errno = why;
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    err = notPlainFileMessage(path);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::FILE* openInputFile(const std::string& path, std::string& err) {
  const int fd = openInputDescriptor(path, err);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

InputText::InputText(const std::string& path) {
  const int fd = openInputDescriptor(path, err);
  if (fd < 0) return;
  buf = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary);
  if (buf->is_open())
    in.rdbuf(buf.get());
  else
    ::close(fd);
}
