// The line scanner over an in-memory file, next to a bare read-and-memchr
// loop over the same bytes, and the whole line loop (scanner, processLine,
// one write per line to /dev/null) next to the floor's read-and-write loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lines/process_line.h"
#include "main/line_scanner.h"

namespace mirelight {
namespace {

// A memory file of `lines` lines of about `width` bytes, each with a level
// word, as the reader would get them from a regular file.
int makeInput(int lines, int width) {
  const int fd = ::memfd_create("input", 0);
  if (fd < 0) {
    std::abort();
  }
  std::string text;
  const char* levels[] = {"INFO", "debug", "Warn", "ERROR", "trace"};
  for (int i = 0; i < lines; ++i) {
    std::string line = "2026-12-23T05:46:40.761Z ";
    line += levels[i % 5];
    line += " [api] ";
    while (static_cast<int>(line.size()) < width) {
      line += "query took 0.520s table=users rows=" + std::to_string(i) + " ";
    }
    line.resize(width);
    text += line;
    text += '\n';
  }
  if (::write(fd, text.data(), text.size()) !=
      static_cast<ssize_t>(text.size())) {
    std::abort();
  }
  return fd;
}

void BM_LineScanner(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  const int fd = makeInput(lines, width);
  for (auto _ : state) {
    ::lseek(fd, 0, SEEK_SET);
    LineScanner scanner(fd);
    while (scanner.next()) {
      benchmark::DoNotOptimize(scanner.line().data());
    }
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * lines * (width + 1));
  ::close(fd);
}
BENCHMARK(BM_LineScanner)->Args({120, 20000})->Args({65000, 40});

// What reading costs without the scanner: 64 KiB reads and memchr.
void BM_LineScannerBareReadLoop(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  const int fd = makeInput(lines, width);
  static char buffer[1 << 16];
  for (auto _ : state) {
    ::lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
      const char* p = buffer;
      const char* end = buffer + n;
      while (const void* lf = std::memchr(p, '\n', end - p)) {
        p = static_cast<const char*>(lf) + 1;
        benchmark::DoNotOptimize(p);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * lines * (width + 1));
  ::close(fd);
}
BENCHMARK(BM_LineScannerBareReadLoop)->Args({120, 20000})->Args({65000, 40});

// The reader thread's loop with no options: scanner, processLine, one write
// per shown line.
void BM_LineScannerLoopNoOptions(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const int fd = makeInput(lines, 120);
  const int sink = ::open("/dev/null", O_WRONLY);
  LineCounters counters;
  LineWorkspace workspace;
  for (auto _ : state) {
    ::lseek(fd, 0, SEEK_SET);
    LineScanner scanner(fd);
    while (scanner.next()) {
      if (processLine(scanner.line(), nullptr, false, counters, workspace)) {
        const std::string_view out = workspace.shown();
        benchmark::DoNotOptimize(::write(sink, out.data(), out.size()));
      }
      workspace.finishLine();
    }
  }
  state.SetItemsProcessed(state.iterations() * lines);
  ::close(sink);
  ::close(fd);
}
BENCHMARK(BM_LineScannerLoopNoOptions)->Arg(20000);

// The floor's loop over the same input: read, memchr, one write per line.
void BM_LineScannerLoopFloor(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const int fd = makeInput(lines, 120);
  const int sink = ::open("/dev/null", O_WRONLY);
  static char buffer[1 << 16];
  for (auto _ : state) {
    ::lseek(fd, 0, SEEK_SET);
    size_t end = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer + end, sizeof buffer - end)) > 0) {
      end += static_cast<size_t>(n);
      const char* p = buffer;
      const char* stop = buffer + end;
      while (const void* lf = std::memchr(p, '\n', stop - p)) {
        const char* next = static_cast<const char*>(lf) + 1;
        benchmark::DoNotOptimize(::write(sink, p, next - p));
        p = next;
      }
      end = stop - p;
      std::memmove(buffer, p, end);
    }
  }
  state.SetItemsProcessed(state.iterations() * lines);
  ::close(sink);
  ::close(fd);
}
BENCHMARK(BM_LineScannerLoopFloor)->Arg(20000);

}  // namespace
}  // namespace mirelight
