/*
 * Picks the best fast-path form at start-up from what the build compiled and the processor
 * reports, and lets callers list, name or force forms. The choice lives in one atomic that
 * activeImplementation reads; forceImplementation replaces it only after supportsImplementation
 * agrees.
 */
#include "text/cpu.h"

namespace mirelight {
namespace {

bool processorHasAvx2() {
#if MIRELIGHT_HAVE_AVX2_TARGET
  // Needed before the queries below, as this runs during static initialization, possibly ahead of
  // the runtime's own set-up.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
#else
  return false;
#endif
}

Implementation bestImplementation() {
  if (processorHasAvx2()) {
    return Implementation::kAvx2;
  }
#if MIRELIGHT_HAVE_SSE2
  return Implementation::kSse2;
#else
  return Implementation::kPortable;
#endif
}

}  // namespace

namespace internal {
std::atomic<Implementation> activeImplementation{bestImplementation()};
}  // namespace internal

bool supportsImplementation(Implementation impl) {
  static const Implementation best = bestImplementation();
  // Relies on the enum's order, slowest first: a best of kSse2 allows kPortable and kSse2 but not
  // kAvx2.
  return impl <= best;
}

std::vector<Implementation> supportedImplementations() {
  std::vector<Implementation> out;
  for (const Implementation impl : kAllImplementations) {
    if (supportsImplementation(impl)) {
      out.push_back(impl);
    }
  }
  return out;
}

bool forceImplementation(Implementation impl) {
  if (!supportsImplementation(impl)) {
    return false;
  }
  internal::activeImplementation.store(impl, std::memory_order_relaxed);
  return true;
}

std::string_view implementationName(Implementation impl) {
  switch (impl) {
    case Implementation::kPortable:
      return "portable";
    case Implementation::kSse2:
      return "sse2";
    case Implementation::kAvx2:
      return "avx2";
  }
  return "portable";
}

std::optional<Implementation> implementationByName(std::string_view name) {
  for (const Implementation impl : kAllImplementations) {
    if (implementationName(impl) == name) {
      return impl;
    }
  }
  return std::nullopt;
}

}  // namespace mirelight
