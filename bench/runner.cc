// Runs one program and reports what it cost, measured from outside:
//
//   runner RESULT_FILE PROGRAM ARGS...
//
// The program inherits the runner's standard streams. When it has ended,
// RESULT_FILE gets one line: wall seconds, user CPU seconds, system CPU
// seconds, peak resident set in KiB, and the exit status (128 + the signal
// number when a signal ended it). The runner is a small process of its own
// because a child's peak RSS starts from the RSS of the process that forked
// it, which for an interpreter would hide the program's own figure.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: runner RESULT_FILE PROGRAM ARGS...\n");
    return 2;
  }
  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("runner: fork");
    return 1;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  // The runner's copies of the streams must not keep a pipe open.
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror("runner: result file");
    return 1;
  }
  const int code =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(out, "%.6f %.6f %.6f %ld %d\n",
               (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9,
               usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
               usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6,
               usage.ru_maxrss, code);
  std::fclose(out);
  return 0;
}
