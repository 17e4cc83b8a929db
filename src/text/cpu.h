// What the processor offers beyond the baseline the program is built for.
#ifndef MIRELIGHT_TEXT_CPU_H_
#define MIRELIGHT_TEXT_CPU_H_

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Functions built with __attribute__((target("avx2,bmi,bmi2"))) may be
// compiled here; run them only when hasAvx2() says so.
#define MIRELIGHT_HAVE_AVX2_TARGET 1
#endif

namespace mirelight {

// True when the processor runs AVX2, BMI1 and BMI2 instructions. Always
// false where MIRELIGHT_HAVE_AVX2_TARGET is not defined. Asks the processor
// once.
bool hasAvx2();

}  // namespace mirelight

#endif  // MIRELIGHT_TEXT_CPU_H_
