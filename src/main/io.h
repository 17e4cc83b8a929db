// Reads and writes on descriptors that wait and retry as the run loop needs.
#ifndef MIRELIGHT_MAIN_IO_H_
#define MIRELIGHT_MAIN_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace mirelight {

// Reads once into `buffer`: what the descriptor has ready, at most `size`
// bytes. Returns the byte count, 0 at end of input, or minus the error
// number. Interrupted reads are retried; a descriptor in non-blocking mode is
// waited on.
ssize_t readSome(int fd, char* buffer, size_t size);

// Writes all of `data` to `fd`, waiting on a non-blocking descriptor and
// retrying interrupted writes. Returns 0, or the error number of the write
// that failed; the rest of `data` is then dropped. A broken pipe ends the
// process by SIGPIPE.
int writeAll(int fd, std::string_view data);

}  // namespace mirelight

#endif  // MIRELIGHT_MAIN_IO_H_
