// Reads and writes on descriptors that wait and retry as the run loop needs.
#ifndef MIRELIGHT_MAIN_IO_H_
#define MIRELIGHT_MAIN_IO_H_

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace mirelight {

// Whether reads and writes make their system call in place rather than
// through libc. The sanitizers see the buffers of a read or write only in
// libc's calls, so the sanitized and checked builds go through libc.
#if defined(__x86_64__) && defined(__GNUC__) && !MIRELIGHT_CHECKED &&  \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_HWADDRESS__)
#define MIRELIGHT_SYSCALL_IN_PLACE 1
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(hwaddress_sanitizer)
#undef MIRELIGHT_SYSCALL_IN_PLACE
#endif
#endif
#endif

#if MIRELIGHT_SYSCALL_IN_PLACE
// The system call `number` with three arguments, made right here: its
// result, or minus the error number. Neither a libc wrapper nor a function
// call sits around it, because each return right after a system call costs
// a mispredicted jump on processors whose kernel clears the return
// predictor on every entry, and one of these comes with every output line.
// Measured on a 2-core AMD EPYC virtual machine (retpolines, RSB filling),
// release builds, 500,000 plain log lines: through libc the run took 7%
// more CPU time with the output to /dev/null and 10% more into a pipe
// (medians of 11 interleaved rounds). Again on the build with whole reads,
// 15-core AMD EPYC, output to /dev/zero, medians of 15 pairs side by side:
// 0.96x the CPU time of the same build through libc on the plain corpus
// (1 M lines), 0.99x on the json corpus with -j, where the work of a line
// outweighs its write.
inline long systemCall3(long number, long a, long b, long c) {
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c)
               : "rcx", "r11", "memory");
  return result;
}
#endif

// One read(2) into `buffer`: the byte count, or minus the error number.
inline long systemRead(int fd, char* buffer, size_t size) {
#if MIRELIGHT_SYSCALL_IN_PLACE
  return systemCall3(SYS_read, fd, reinterpret_cast<long>(buffer),
                     static_cast<long>(size));
#else
  const ssize_t n = ::read(fd, buffer, size);
  return n >= 0 ? n : -errno;
#endif
}

// One write(2) of `data`: the byte count, or minus the error number.
inline long systemWrite(int fd, std::string_view data) {
#if MIRELIGHT_SYSCALL_IN_PLACE
  return systemCall3(SYS_write, fd, reinterpret_cast<long>(data.data()),
                     static_cast<long>(data.size()));
#else
  const ssize_t n = ::write(fd, data.data(), data.size());
  return n >= 0 ? n : -errno;
#endif
}

// readSome and writeAll after a first call that did not do all the work.
ssize_t finishRead(int fd, char* buffer, size_t size, long first);
int finishWrite(int fd, std::string_view data, long first);

// Reads once into `buffer`: what the descriptor has ready, at most `size`
// bytes. Returns the byte count, 0 at end of input, or minus the error
// number. Interrupted reads are retried; a descriptor in non-blocking mode is
// waited on.
inline ssize_t readSome(int fd, char* buffer, size_t size) {
  const long n = systemRead(fd, buffer, size);
  return n >= 0 ? n : finishRead(fd, buffer, size, n);
}

// Writes all of `data` to `fd`, waiting on a non-blocking descriptor and
// retrying interrupted writes. Returns 0, or the error number of the write
// that failed; the rest of `data` is then dropped. A broken pipe ends the
// process by SIGPIPE.
inline int writeAll(int fd, std::string_view data) {
  if (data.empty()) {
    return 0;
  }
  const long n = systemWrite(fd, data);
  return n == static_cast<long>(data.size()) ? 0 : finishWrite(fd, data, n);
}

}  // namespace mirelight

#endif  // MIRELIGHT_MAIN_IO_H_
