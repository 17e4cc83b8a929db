// Latency of one line through a filter program: writes a line into the
// program's input pipe and times how long until its output line arrives.
//
//   latency [--lines N] [--rounds R] [--gap-us G] -- PROGRAM ARGS...
//           [-- PROGRAM ARGS...]
//
// In each of R rounds every program is started afresh and fed N / R lines,
// one at a time, the programs taking turns (A B A B ...), with a pause of G
// microseconds before each line so that the program waits in its read as it
// does at the end of a live pipe. Fresh processes each round let the
// scheduler place them anew, which on a busy machine matters more than the
// programs themselves. Prints one JSON object per program with the median,
// 90th, 99th and 99.9th percentile and the mean, in microseconds.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Program {
  std::vector<char*> argv;
  pid_t pid = -1;
  int in = -1;   // the program's standard input
  int out = -1;  // the program's standard output
  std::vector<double> micros;
};

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Closes the program's input and waits for it to end.
void stop(Program& p) {
  close(p.in);
  char buf[4096];
  while (read(p.out, buf, sizeof buf) > 0) {
  }
  close(p.out);
  waitpid(p.pid, nullptr, 0);
}

bool start(Program& p) {
  // Close-on-exec, so that no program holds another program's pipes open.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    return false;
  }
  p.pid = fork();
  if (p.pid < 0) {
    return false;
  }
  if (p.pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execvp(p.argv[0], p.argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  p.in = in[1];
  p.out = out[0];
  return true;
}

// Sends one line and waits for the line feed that ends its output.
bool roundTrip(Program& p, const std::string& line, double& micros) {
  char buf[4096];
  const double t0 = now();
  if (write(p.in, line.data(), line.size()) !=
      static_cast<ssize_t>(line.size())) {
    return false;
  }
  for (;;) {
    const ssize_t n = read(p.out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    if (std::memchr(buf, '\n', n) != nullptr) {
      break;
    }
  }
  micros = now() - t0;
  return true;
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * v.size()));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  long lines = 5000;
  long rounds = 1;
  long gapMicros = 300;
  std::vector<Program> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--lines" && i + 1 < argc) {
      lines = std::atol(argv[++i]);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1L, std::atol(argv[++i]));
    } else if (arg == "--gap-us" && i + 1 < argc) {
      gapMicros = std::atol(argv[++i]);
    } else if (arg == "--") {
      programs.emplace_back();
    } else if (!programs.empty()) {
      programs.back().argv.push_back(argv[i]);
    } else {
      std::fprintf(
          stderr,
          "usage: latency [--lines N] [--rounds R] [--gap-us G] -- PROGRAM "
          "ARGS... [-- ...]\n");
      return 2;
    }
  }
  if (programs.empty()) {
    std::fprintf(stderr, "latency: no program given\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  for (Program& p : programs) {
    p.argv.push_back(nullptr);
  }
  const std::string line =
      "2026-12-15T09:14:09.774Z ERROR [api] POST /orders 500: upstream timeout "
      "after 3000ms user=4711 request_id=7f3a\n";
  const timespec gap{0, gapMicros * 1000};
  const long warmUp = 100;
  for (long round = 0; round < rounds; ++round) {
    for (Program& p : programs) {
      if (!start(p)) {
        std::perror("latency: start");
        return 1;
      }
    }
    const long perRound = lines / rounds + (round < lines % rounds ? 1 : 0);
    for (long i = 0; i < warmUp + perRound; ++i) {
      for (size_t k = 0; k < programs.size(); ++k) {
        // Rotate the order so that no program always goes first.
        Program& p = programs[(k + i + round) % programs.size()];
        nanosleep(&gap, nullptr);
        double micros;
        if (!roundTrip(p, line, micros)) {
          std::fprintf(stderr, "latency: %s stopped answering\n", p.argv[0]);
          return 1;
        }
        if (i >= warmUp) {
          p.micros.push_back(micros);
        }
      }
    }
    for (Program& p : programs) {
      stop(p);
    }
  }
  for (Program& p : programs) {
    double sum = 0;
    for (double m : p.micros) {
      sum += m;
    }
    std::printf(
        "{\"program\": \"%s\", \"lines\": %zu, \"median_us\": %.2f, "
        "\"p90_us\": %.2f, \"p99_us\": %.2f, \"p999_us\": %.2f, "
        "\"mean_us\": %.2f}\n",
        p.argv[0], p.micros.size(), percentile(p.micros, 0.5),
        percentile(p.micros, 0.9), percentile(p.micros, 0.99),
        percentile(p.micros, 0.999), sum / p.micros.size());
  }
  return 0;
}
