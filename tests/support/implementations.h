// Running code under each implementation of the fast paths, for the unit
// tests, the fuzz targets and the benchmarks: one home for "force it, run,
// restore".
#ifndef MIRELIGHT_TESTS_SUPPORT_IMPLEMENTATIONS_H_
#define MIRELIGHT_TESTS_SUPPORT_IMPLEMENTATIONS_H_

#include <string>

#include "text/cpu.h"

namespace mirelight {

// Forces `impl` for its lifetime when this build and processor support it,
// and then restores the implementation that was active before. ok() tells
// whether `impl` runs; when it does not, nothing changes.
class ScopedImplementation {
 public:
  explicit ScopedImplementation(Implementation impl)
      : previous_(activeImplementation()), ok_(forceImplementation(impl)) {}
  ~ScopedImplementation() { forceImplementation(previous_); }
  ScopedImplementation(const ScopedImplementation&) = delete;
  ScopedImplementation& operator=(const ScopedImplementation&) = delete;

  bool ok() const { return ok_; }

 private:
  Implementation previous_;
  bool ok_;
};

// Calls `body(impl)` once for every implementation this build and processor
// support, slowest first, with that implementation forced; restores the one
// active before, also when the last call ends by an exception.
template <typename Body>
void forEachImplementation(Body&& body) {
  for (const Implementation impl : supportedImplementations()) {
    const ScopedImplementation forced(impl);
    body(impl);
  }
}

// The implementations this machine cannot run, by name ("avx2"), joined by
// ", "; empty when it runs all of them.
inline std::string unsupportedImplementationNames() {
  std::string out;
  for (const Implementation impl : kAllImplementations) {
    if (!supportsImplementation(impl)) {
      out.append(out.empty() ? "" : ", ").append(implementationName(impl));
    }
  }
  return out;
}

}  // namespace mirelight

#endif  // MIRELIGHT_TESTS_SUPPORT_IMPLEMENTATIONS_H_
