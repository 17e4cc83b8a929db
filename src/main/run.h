// Start-up, the reader thread, the wait for the end of input or an
// interrupt, the summary and the exit status.
#ifndef MIRELIGHT_MAIN_RUN_H_
#define MIRELIGHT_MAIN_RUN_H_

namespace mirelight {

inline constexpr int kExitOk = 0;
// The input cannot be opened or read, or standard output cannot be written.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBadUsage = 2;

// Runs the program and returns its exit status; after an interrupt it ends
// the process itself with status 0 once the summary is out.
int runMain(int argc, char** argv);

}  // namespace mirelight

#endif  // MIRELIGHT_MAIN_RUN_H_
