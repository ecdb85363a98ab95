// The instruction sets each row-scanner kernel is built with and needs at run time, written
// here alone: CMake reads these two lines for the kernel's -m<set> flags, Kernels.cpp checks
// the same names with __builtin_cpu_supports, and the README points here.
#pragma once

// The AVX2 kernel; BMI and POPCNT for the bit scans and counts of its masks, BMI2 for shifts.
// The AVX-512 kernel: VBMI for its byte permutes, VBMI2 for byte compresses, BITALG for
// 16-bit popcounts, DQ for its 64-bit conversions, VL and BW for masked 128/256-bit forms.
// clang-format off
#define SCAN_SETS_AVX2(X) X(avx2) X(bmi) X(bmi2) X(popcnt)
#define SCAN_SETS_AVX512(X) X(avx512f) X(avx512bw) X(avx512dq) X(avx512vl) X(avx512vbmi) X(avx512vbmi2) X(avx512bitalg) X(avx2) X(bmi) X(bmi2) X(popcnt)
// clang-format on
