// Paired timing: a measured piece of work and its baselines run back to back in rounds,
// so that each ratio compares runs a moment apart. A shared or throttled machine's speed
// drifts by more than the targets' margins over the seconds between two plain benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

class Rounds {
 public:
  // Runs work once and records its wall time under name.
  template <typename Work>
  void time(const std::string& name, Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    current_[name] = took.count();
  }

  // Closes a round: every ratio is taken from the times of this round.
  void endRound() {
    for (auto& [name, ms] : current_) samples_[name].push_back(ms);
    for (const auto& [label, parts] : ratios_) ratioSamples_[label].push_back(ratioOf(parts));
    current_.clear();
  }

  // A counter label: the sum of the times named in numerator over that of denominator.
  void ratio(const std::string& label, std::vector<std::string> numerator,
             std::vector<std::string> denominator) {
    ratios_[label] = {std::move(numerator), std::move(denominator)};
  }

  // A counter label: the sum of the times named in numerator over the largest of those
  // named in candidates (a frame against the slowest of its floors, say).
  void ratioToLargest(const std::string& label, std::vector<std::string> numerator,
                      std::vector<std::string> candidates) {
    ratios_[label] = {std::move(numerator), std::move(candidates), true};
  }

  // Median times (ms) and median ratios of the rounds, as counters of state.
  void report(benchmark::State& state) const {
    for (const auto& [name, values] : samples_) state.counters[name + "_ms"] = median(values);
    for (const auto& [label, values] : ratioSamples_) state.counters[label] = median(values);
  }

 private:
  struct Parts {
    std::vector<std::string> numerator, denominator;
    bool largest = false;  // the denominator is the largest of its times, not their sum
  };

  double sum(const std::vector<std::string>& names) const {
    double total = 0;
    for (const std::string& name : names) {
      const auto found = current_.find(name);
      if (found != current_.end()) total += found->second;
    }
    return total;
  }
  double largest(const std::vector<std::string>& names) const {
    double most = 0;
    for (const std::string& name : names) most = std::max(most, sum({name}));
    return most;
  }
  double ratioOf(const Parts& parts) const {
    const double below = parts.largest ? largest(parts.denominator) : sum(parts.denominator);
    return below > 0 ? sum(parts.numerator) / below : 0;
  }
  static double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
  }

  std::map<std::string, double> current_;
  std::map<std::string, std::vector<double>> samples_;
  std::map<std::string, Parts> ratios_;
  std::map<std::string, std::vector<double>> ratioSamples_;
};
