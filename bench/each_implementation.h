// Benchmarks run once for each implementation of the fast paths, so that
// the gain of each form is measured side by side, in the same run.
#ifndef MIRELIGHT_BENCH_EACH_IMPLEMENTATION_H_
#define MIRELIGHT_BENCH_EACH_IMPLEMENTATION_H_

#include <benchmark/benchmark.h>

#include <string>

#include "support/implementations.h"
#include "text/cpu.h"

namespace mirelight {

// Registers `run`, a benchmark function, as NAME/portable, NAME/sse2 and
// NAME/avx2, each run with that implementation forced; one that this
// machine cannot run ends with an error. Returns true, for use as the
// initializer of a namespace-scope constant.
template <typename Run>
bool benchmarkEachImplementation(const std::string& name, Run run) {
  for (const Implementation impl : kAllImplementations) {
    const std::string full = name + "/" + std::string(implementationName(impl));
    benchmark::RegisterBenchmark(
        full.c_str(), [run, impl](benchmark::State& state) {
          const ScopedImplementation forced(impl);
          if (!forced.ok()) {
            state.SkipWithError("this machine cannot run this implementation");
            return;
          }
          run(state);
        });
  }
  return true;
}

}  // namespace mirelight

#endif  // MIRELIGHT_BENCH_EACH_IMPLEMENTATION_H_
