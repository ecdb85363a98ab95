// The table of batch-read kernels, what each needs of the processor, and the choice among
// them.
#include "data/scan/Kernels.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "data/scan/InstructionSets.h"

namespace scan {
namespace {

// An empty string is the signal for "can run", so a kernel with this entry is turned down only by
// the test variable.
std::string nothingLacking() { return {}; }

#if defined(__x86_64__)
// "avx512vbmi2" as people write it, "AVX-512 VBMI2"; "bmi2" as "BMI2".
std::string displayName(const char* set) {
  std::string upper;
  for (const char* c = set; *c != '\0'; ++c)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  // The size test keeps a bare "AVX512" whole: "avx512f" has 7 characters and becomes "AVX-512 F",
  // while "avx2" falls through as "AVX2".
  if (upper.size() > 6 && upper.compare(0, 6, "AVX512") == 0) return "AVX-512 " + upper.substr(6);
  return upper;
}

void noteLacking(std::string& lacking, bool has, const char* set) {
  if (has) return;
  if (!lacking.empty()) lacking += ", ";
  lacking += displayName(set);
}

// __builtin_cpu_supports takes only a literal, so each set is checked where it is named.
#define SCAN_NOTE_LACKING(set) noteLacking(lacking, __builtin_cpu_supports(#set), #set);

// SCAN_NOTE_LACKING appends to a variable called `lacking`, so the local must keep that name.
std::string lacksAvx2() {
  std::string lacking;
  SCAN_SETS_AVX2(SCAN_NOTE_LACKING)
  return lacking;
}

std::string lacksAvx512() {
  std::string lacking;
  SCAN_SETS_AVX512(SCAN_NOTE_LACKING)
  return lacking;
}

#undef SCAN_NOTE_LACKING
#endif

// Order matters: defaultKernel() searches from the end, so wider kernels go later, and scalar
// stays first as the fallback.
const Kernel kKernels[] = {
    {"scalar", nothingLacking, readRowsScalar, countLineFeedsScalar},
#if defined(__x86_64__)
    {"sse2", nothingLacking, readRowsSse2, countLineFeedsSse2},
    {"avx2", lacksAvx2, readRowsAvx2, countLineFeedsAvx2},
    {"avx512", lacksAvx512, readRowsAvx512, countLineFeedsAvx512},
#endif
};

// Whether the comma-separated `names` hold `name`.
bool namedIn(const char* names, const char* name) {
  const std::size_t length = std::strlen(name);
  for (const char* at = names; *at != '\0';) {
    const char* end = std::strchr(at, ',');
    if (end == nullptr) end = at + std::strlen(at);
    // The lengths must match too, or "avx" would be found in "avx512"; strncmp is bounded because
    // an entry ends at a comma, not a terminator.
    if (static_cast<std::size_t>(end - at) == length && std::strncmp(at, name, length) == 0)
      return true;
    // Steps over a comma, but stays on the terminator so that the loop ends.
    at = *end == ',' ? end + 1 : end;
  }
  return false;
}

std::string reasonNotRun(const Kernel& kernel) {
  const char* absent = std::getenv("ASTROLUME_TEST_ABSENT_KERNELS");
  if (absent != nullptr && namedIn(absent, kernel.name))
    return "treated as absent for testing (ASTROLUME_TEST_ABSENT_KERNELS)";
  const std::string lacking = kernel.lacks();
  return lacking.empty() ? lacking : "this processor lacks " + lacking;
}

const Kernel* defaultKernel() {
  for (std::size_t i = std::size(kKernels); i-- > 0;)
    if (runsHere(kKernels[i])) return &kKernels[i];
  // Reached even when the test variable lists every kernel, so the result is never null.
  return &kKernels[0];
}

// Null means no override: activeKernel() then follows the environment setting.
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

// Null or empty `value` gives the default kernel. A null result comes with `problem` filled:
// either why the kernel can't run here, or the list of known names.
const Kernel* kernelNamed(const char* value, std::string* problem) {
  problem->clear();
  if (value == nullptr || *value == '\0') return defaultKernel();
  std::string names;
  for (const Kernel& kernel : kKernels) {
    if (std::strcmp(kernel.name, value) == 0) {
      if (runsHere(kernel)) return &kernel;
      *problem = std::string(kKernelVariable) + "=" + value + ": " + whyNotRun(kernel);
      return nullptr;
    }
    names += names.empty() ? kernel.name : std::string(", ") + kernel.name;
  }
  *problem = std::string(kKernelVariable) + "=" + value + ": no such kernel (" + names + ")";
  return nullptr;
}

std::size_t kernelCount() { return std::size(kKernels); }

// The index is not checked; it must be below kernelCount().
const Kernel& kernelAt(std::size_t index) { return kKernels[index]; }

// `kernel` must be an element of kKernels, not a copy, since its address gives the index. The
// reasons are fixed at the first call, so later changes to the test variable have no effect.
const std::string& whyNotRun(const Kernel& kernel) {
  // Asked once a kernel: the fuzzer asks on every input.
  static const auto reasons = [] {
    std::array<std::string, std::size(kKernels)> all;
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = reasonNotRun(kKernels[i]);
    return all;
  }();
  return reasons[static_cast<std::size_t>(&kernel - kKernels)];
}

const Kernel& activeKernel() { return chosen != nullptr ? *chosen : *setting().kernel; }

// The pointer is into the static Setting, so it stays valid after the call.
const char* kernelSettingProblem() {
  return setting().problem.empty() ? nullptr : setting().problem.c_str();
}

// Keeps the pointer, not a copy, so the kernel must outlive its use; null goes back to the
// setting.
void useKernel(const Kernel* kernel) { chosen = kernel; }

}  // namespace scan
