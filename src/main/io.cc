#include "main/io.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace mirelight {
namespace {

// Waits until `fd` is ready for `events`: a descriptor handed over in
// non-blocking mode.
void waitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  ::poll(&p, 1, -1);
}

}  // namespace

// Both use the system calls themselves, not the libc wrappers: with two
// threads a wrapper is a cancellation point and costs as much again as the
// work around it, once for every line.

ssize_t readSome(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::syscall(SYS_read, fd, buffer, size);
    if (n >= 0) {
      return n;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFor(fd, POLLIN);
      continue;
    }
    return -errno;
  }
}

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::syscall(SYS_write, fd, data.data(), data.size());
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFor(fd, POLLOUT);
      continue;
    }
    if (errno == EPIPE) {
      // SIGPIPE is set to its default action at start, so the kernel has
      // normally ended the process already.
      ::signal(SIGPIPE, SIG_DFL);
      ::raise(SIGPIPE);
    }
    return errno;
  }
  return 0;
}

}  // namespace mirelight
