// The implementations of the fast paths, and which one runs.
//
// Every routine with a SIMD form keeps its portable form compiled on every
// architecture; that form is the reference the others are tested against.
// The best form that the build and the processor run is chosen once at
// start-up; tests, benchmarks and fuzz targets may force any supported one.
#ifndef MIRELIGHT_TEXT_CPU_H_
#define MIRELIGHT_TEXT_CPU_H_

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Functions built with MIRELIGHT_TARGET_AVX2 may be compiled here; run them
// only when activeImplementation() is kAvx2.
#define MIRELIGHT_HAVE_AVX2_TARGET 1
// The target of every AVX2 form: the features that start-up requires of
// the processor before it picks kAvx2 (cpu.cc), AVX2, BMI1 and BMI2.
#define MIRELIGHT_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2")))
#endif

#if defined(__SSE2__)
// SSE2 is part of the baseline the program is built for, so the SSE2 forms
// are compiled and every processor that runs the program runs them.
#define MIRELIGHT_HAVE_SSE2 1
#endif

namespace mirelight {

// The forms of the fast paths, slowest first. A routine without a form of
// some level runs its next lower one.
enum class Implementation : uint8_t {
  kPortable,  // plain C++, on every architecture
  kSse2,      // x86 with SSE2 (every x86-64 processor)
  kAvx2,      // x86-64 with AVX2, BMI1 and BMI2
};

// Every implementation, slowest first, whether it runs here or not.
inline constexpr Implementation kAllImplementations[] = {
    Implementation::kPortable, Implementation::kSse2, Implementation::kAvx2};

namespace internal {
// Zero, kPortable, until start-up has chosen: always safe to run.
extern std::atomic<Implementation> activeImplementation;
}  // namespace internal

// The implementation every fast path uses now.
inline Implementation activeImplementation() {
  return internal::activeImplementation.load(std::memory_order_relaxed);
}

// True when this build and this processor run `impl`.
bool supportsImplementation(Implementation impl);

// Every implementation that supportsImplementation allows, slowest first.
std::vector<Implementation> supportedImplementations();

// Makes every fast path use `impl` from now on, for tests, benchmarks and
// fuzz targets. Returns false and changes nothing when `impl` is not
// supported. Must not be called while another thread processes text.
bool forceImplementation(Implementation impl);

// "portable", "sse2" or "avx2".
std::string_view implementationName(Implementation impl);

// The implementation of that name, or nullopt.
std::optional<Implementation> implementationByName(std::string_view name);

}  // namespace mirelight

#endif  // MIRELIGHT_TEXT_CPU_H_
