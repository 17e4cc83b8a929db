#include "text/cpu.h"

namespace mirelight {

bool hasAvx2() {
#if MIRELIGHT_HAVE_AVX2_TARGET
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
  }();
  return avx2;
#else
  return false;
#endif
}

}  // namespace mirelight
