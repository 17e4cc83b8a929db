// Fuzzes LineScanner with random byte streams that arrive through a pipe in
// random chunk sizes, under a random line limit: the scanner as the program
// runs it, with a writer thread on the other end. The lines it yields must
// be exactly those of the model (scanner_model.h). scanner_memory_fuzz
// drives the same rules from memory, a hundred times faster.
//
// Input layout: [limit selector] [n] [n chunk-size bytes] [stream bytes...].
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "main/line_scanner.h"
#include "scanner_model.h"

namespace {

using mirelight::LineScanner;

constexpr size_t kPipeAtomic = 4096;  // PIPE_BUF: a write this big is atomic

using scanner_model::chunkSize;
using scanner_model::Expected;
using scanner_model::kLimits;
using scanner_model::modelLines;

// Writes `data` in the given chunk sizes, each chunk only once the pipe is
// empty again, so that every read of the scanner sees the same bytes on
// every run of one input. The pipe holds one page, so it counts as writable
// again only once the scanner has read all of the last chunk.
void feed(int fd, std::string_view data, std::string_view sizes) {
  size_t i = 0;
  while (!data.empty()) {
    size_t n =
        sizes.empty() ? kPipeAtomic : chunkSize(sizes[i++ % sizes.size()]);
    n = std::min<size_t>({n, data.size(), kPipeAtomic});
    if (::write(fd, data.data(), n) != static_cast<ssize_t>(n)) {
      break;  // the scanner stopped reading and the pipe is closed
    }
    data.remove_prefix(n);
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, -1);
  }
  ::close(fd);
}

// One writer thread for the whole run: starting a thread per input would
// cost more than the input itself.
class Feeder {
 public:
  Feeder() : thread_([this] { loop(); }) {}

  void start(int fd, std::string_view data, std::string_view sizes) {
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = fd;
    data_ = data;
    sizes_ = sizes;
    busy_ = true;
    wake_.notify_all();
  }

  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !busy_; });
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return busy_; });
      lock.unlock();
      feed(fd_, data_, sizes_);
      lock.lock();
      busy_ = false;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool busy_ = false;
  int fd_ = -1;
  std::string_view data_, sizes_;
  std::thread thread_;
};

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "scanner_fuzz: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(bytes), size);
  if (in.size() < 2) {
    return 0;
  }
  const size_t maxLineSize = kLimits[in[0] & 15];
  const size_t nSizes = std::min<size_t>(in[1] & 15, in.size() - 2);
  const std::string_view sizes = in.substr(2, nSizes);
  const std::string_view data = in.substr(2 + nSizes);

  int fds[2];
  if (::pipe(fds) != 0) {
    fail("pipe");
  }
  ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(kPipeAtomic));
  static Feeder* feeder = new Feeder;
  feeder->start(fds[1], data, sizes);

  std::vector<std::string> got;
  LineScanner scanner(fds[0], maxLineSize);
  while (scanner.next()) {
    got.emplace_back(scanner.line());
  }
  if (scanner.next()) {
    fail("a line after the end");
  }
  ::close(fds[0]);
  feeder->wait();

  const Expected want = modelLines(data, maxLineSize);
  if (got != want.lines) {
    fail("lines differ from the model");
  }
  if (scanner.tooLong() != want.tooLong || scanner.readError() != 0) {
    fail("wrong ending");
  }
  const std::string error = scanner.errorText("/dev/stdin");
  if (error != (want.tooLong ? "line scanner: token too long" : "")) {
    fail("wrong error text");
  }
  return 0;
}
