// The table of batch-read kernels and the choice among them.
#include "data/scan/Kernels.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace scan {
namespace {

bool always() { return true; }

#if defined(__x86_64__)
bool hasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

bool hasAvx512() {
  return hasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bitalg") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vpopcntdq") &&
         __builtin_cpu_supports("avx512cd");
}
#endif

const Kernel kKernels[] = {
    {"scalar", always, readRowsScalar},
#if defined(__x86_64__)
    {"sse2", always, readRowsSse2},
    {"avx2", hasAvx2, readRowsAvx2},
    {"avx512", hasAvx512, readRowsAvx512},
#endif
};

const Kernel* defaultKernel() {
  for (std::size_t i = std::size(kKernels); i-- > 0;)
    if (kKernels[i].runs()) return &kKernels[i];
  return &kKernels[0];
}

const Kernel* chosen = nullptr;

// The setting read once: its kernel (the widest when unset or unusable) and its problem.
struct Setting {
  const Kernel* kernel;
  std::string problem;
};

const Setting& setting() {
  static const Setting read = [] {
    std::string problem;
    const Kernel* kernel = kernelNamed(std::getenv(kKernelVariable), &problem);
    return Setting{kernel != nullptr ? kernel : defaultKernel(), problem};
  }();
  return read;
}

}  // namespace

const Kernel* kernelNamed(const char* value, std::string* problem) {
  problem->clear();
  if (value == nullptr || *value == '\0') return defaultKernel();
  std::string names;
  for (const Kernel& kernel : kKernels) {
    if (std::strcmp(kernel.name, value) == 0) {
      if (kernel.runs()) return &kernel;
      *problem = std::string(kKernelVariable) + "=" + value + ": this processor lacks " + value;
      return nullptr;
    }
    names += names.empty() ? kernel.name : std::string(", ") + kernel.name;
  }
  *problem = std::string(kKernelVariable) + "=" + value + ": no such kernel (" + names + ")";
  return nullptr;
}

std::size_t kernelCount() { return std::size(kKernels); }

const Kernel& kernelAt(std::size_t index) { return kKernels[index]; }

const Kernel& activeKernel() { return chosen != nullptr ? *chosen : *setting().kernel; }

const char* kernelSettingProblem() {
  return setting().problem.empty() ? nullptr : setting().problem.c_str();
}

void useKernel(const Kernel* kernel) { chosen = kernel; }

}  // namespace scan
