#include "main/line_scanner.h"

#include <algorithm>
#include <cstring>

#include "main/io.h"
#include "main/os_error.h"
#include "text/check.h"

namespace mirelight {
namespace {

std::string_view withoutFinalCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace

LineScanner::LineScanner(int fd, size_t maxLineSize)
    : fd_(fd), maxLineSize_(maxLineSize) {}

LineScanner::LineScanner(ReadFunction read, void* context, size_t maxLineSize)
    : read_(read), context_(context), maxLineSize_(maxLineSize) {}

bool LineScanner::next() {
  for (;;) {
    const char* data = buffer_.get();
    if (end_ > scanned_) {
      const void* lf = std::memchr(data + scanned_, '\n', end_ - scanned_);
      if (lf != nullptr) {
        const size_t lfAt = static_cast<const char*>(lf) - data;
        line_ = withoutFinalCR({data + start_, lfAt - start_});
        start_ = scanned_ = lfAt + 1;
        return true;
      }
      scanned_ = end_;
    }
    // Lines that heldLines() found, which it scanned to end_, come next.
    if (start_ < heldEnd_) {
      const void* lf = std::memchr(data + start_, '\n', heldEnd_ - start_);
      MIRELIGHT_CHECK(lf != nullptr);
      const size_t lfAt = static_cast<const char*>(lf) - data;
      line_ = withoutFinalCR({data + start_, lfAt - start_});
      start_ = lfAt + 1;
      return true;
    }
    if (done_) {
      // End of input or a read error: what is left forms one last line.
      if (end_ > start_ && !tooLong_) {
        line_ = withoutFinalCR({data + start_, end_ - start_});
        start_ = end_;
        return true;
      }
      line_ = {};
      return false;
    }
    if (!fill()) {
      done_ = true;
    }
  }
}

bool LineScanner::fill() {
  if (buffer_ == nullptr) {
    // Not zeroed: only the bytes reads put there are ever read.
    buffer_ = std::make_unique_for_overwrite<char[]>(maxLineSize_);
  }
  // Move the partial line to the front; a line that fills the whole buffer
  // is too long.
  if (start_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    scanned_ -= start_;
    start_ = 0;
  }
  heldEnd_ = 0;  // no complete line is held when the scanner reads
  if (end_ == maxLineSize_) {
    tooLong_ = true;
    return false;
  }
  char* const room = buffer_.get() + end_;
  const size_t size = maxLineSize_ - end_;
  const ssize_t n = read_ == nullptr ? readSome(fd_, room, size)
                                     : read_(context_, room, size);
  // In every build: a read never reports more than the room (once a read).
  MIRELIGHT_ALWAYS_CHECK(n <= static_cast<ssize_t>(size));
  if (n > 0) {
    end_ += static_cast<size_t>(n);
    return true;
  }
  readError_ = static_cast<int>(-n);
  return false;
}

std::string_view LineScanner::heldLines() {
  if (end_ > scanned_) {
    const void* lf = ::memrchr(buffer_.get() + scanned_, '\n', end_ - scanned_);
    if (lf != nullptr) {
      heldEnd_ = static_cast<const char*>(lf) - buffer_.get() + 1;
    }
    scanned_ = end_;
  }
  return heldEnd_ > start_
             ? std::string_view(buffer_.get() + start_, heldEnd_ - start_)
             : std::string_view();
}

void LineScanner::skipHeld(size_t bytes) {
  MIRELIGHT_CHECK(start_ + bytes <= heldEnd_ && bytes > 0 &&
                  buffer_[start_ + bytes - 1] == '\n');
  start_ += bytes;
  line_ = {};
}

std::string LineScanner::errorText(std::string_view inputName) const {
  if (tooLong_) {
    return "line scanner: token too long";
  }
  if (readError_ != 0) {
    return osErrorText("read", inputName, readError_);
  }
  return "";
}

}  // namespace mirelight
