// Log lines in an order the branch predictor cannot learn, for benchmarks
// that would otherwise run over a table of a dozen lines.
#ifndef MIRELIGHT_BENCH_VARIED_LINES_H_
#define MIRELIGHT_BENCH_VARIED_LINES_H_

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace mirelight {

// A small linear congruential generator, so that the lines are the same on
// every run and every machine.
class BenchRandom {
 public:
  explicit BenchRandom(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 33;
  }

 private:
  uint64_t state_;
};

// `count` lines of 100 to 140 bytes: a timestamp, a level word in changing
// letter case, then words of `table` in random order.
inline std::vector<std::string> variedLogLines(
    const std::vector<std::string>& table, size_t count, BenchRandom& random) {
  std::vector<std::string> words;
  for (const std::string& line : table) {
    for (size_t at = 0; at < line.size();) {
      const size_t space = std::min(line.find(' ', at), line.size());
      if (space > at) {
        words.push_back(line.substr(at, space - at));
      }
      at = space + 1;
    }
  }
  const char* levels[] = {"INFO",  "info",  "Info",    "DEBUG", "debug",
                          "WARN",  "Warn",  "WARNING", "ERROR", "Error",
                          "TRACE", "fatal", "CRITICAL"};
  std::vector<std::string> out;
  while (out.size() < count) {
    std::string line = "2026-12-23T05:46:40.761Z ";
    line += levels[random.next() % std::size(levels)];
    while (line.size() < 100 + random.next() % 40) {
      line += ' ';
      line += words[random.next() % words.size()];
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace mirelight

#endif  // MIRELIGHT_BENCH_VARIED_LINES_H_
