#include "main/io.h"

#include <poll.h>
#include <signal.h>

namespace mirelight {
namespace {

// Waits until `fd` is ready for `events`: a descriptor handed over in
// non-blocking mode.
void waitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  ::poll(&p, 1, -1);
}

}  // namespace

ssize_t finishRead(int fd, char* buffer, size_t size, long first) {
  for (long n = first;; n = systemRead(fd, buffer, size)) {
    if (n >= 0) {
      return n;
    }
    if (n == -EINTR) {
      continue;
    }
    if (n == -EAGAIN || n == -EWOULDBLOCK) {
      waitFor(fd, POLLIN);
      continue;
    }
    return n;
  }
}

int finishWrite(int fd, std::string_view data, long first) {
  for (long n = first; !data.empty(); n = systemWrite(fd, data)) {
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      if (data.empty()) {
        break;
      }
      continue;
    }
    if (n == -EINTR) {
      continue;
    }
    if (n == -EAGAIN || n == -EWOULDBLOCK) {
      waitFor(fd, POLLOUT);
      continue;
    }
    if (n == -EPIPE) {
      // SIGPIPE is set to its default action at start, so the kernel has
      // normally ended the process already.
      ::signal(SIGPIPE, SIG_DFL);
      ::raise(SIGPIPE);
    }
    return static_cast<int>(-n);
  }
  return 0;
}

}  // namespace mirelight
