// The floor for every workload: reads standard input and writes each line,
// with its line feed, to standard output with one write call as soon as the
// line is complete. It does nothing else, so no program that must write each
// line at once can cost less.
//
//   floor [READ_SIZE]
//
// READ_SIZE (default and most 131,072 bytes) caps each read, to show what
// smaller reads cost.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 1 << 17;  // longer than any line it is fed
char buffer[kBufferSize];

void writeLine(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  size_t readSize = kBufferSize;
  if (argc > 1) {
    readSize = std::strtoul(argv[1], nullptr, 10);
    if (readSize == 0 || readSize > kBufferSize) {
      readSize = kBufferSize;
    }
  }
  size_t start = 0;
  size_t end = 0;
  for (;;) {
    if (start > 0) {
      std::memmove(buffer, buffer + start, end - start);
      end -= start;
      start = 0;
    }
    if (end == kBufferSize) {
      return 1;  // a line longer than the buffer: not part of any corpus
    }
    const size_t room = end < readSize ? readSize - end : kBufferSize - end;
    const ssize_t n = ::read(STDIN_FILENO, buffer + end, room);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    end += static_cast<size_t>(n);
    for (;;) {
      const void* lf = std::memchr(buffer + start, '\n', end - start);
      if (lf == nullptr) {
        break;
      }
      const size_t next = static_cast<const char*>(lf) - buffer + 1;
      writeLine(buffer + start, next - start);
      start = next;
    }
  }
  if (end > start) {
    buffer[end] = '\n';  // room is left: end < kBufferSize here
    writeLine(buffer + start, end - start + 1);
  }
  return 0;
}
