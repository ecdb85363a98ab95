// Smoothing lengths with nanoflann's k-d tree. Queries run in the tree's own order, so
// that neighbouring queries touch the same leaves, shared out over std::threads.
#include "data/SmoothingLengths.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>

namespace {

// The finite particles as nanoflann's dataset, copied together: the tree reads them by
// index over and over.
struct FiniteCloud {
  std::vector<float> points;        // x, y, z records
  std::vector<std::uint32_t> rows;  // snapshot row of each point

  std::size_t kdtree_get_point_count() const { return rows.size(); }
  float kdtree_get_pt(std::size_t i, std::size_t dim) const { return points[3 * i + dim]; }
  template <class Box>
  bool kdtree_get_bbox(Box&) const {
    return false;  // nanoflann works it out
  }
};

using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, FiniteCloud>,
                                                 FiniteCloud, 3, std::uint32_t>;

constexpr std::size_t kLeafSize = 16;  // points a leaf; measured fastest for k around 32

bool finite(const float* p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

}  // namespace

std::vector<float> smoothingLengths(const float* positions, int count, int neighbours,
                                    int threads) {
  std::vector<float> lengths(count > 0 ? static_cast<std::size_t>(count) : 0, 0.0f);
  if (count <= 1 || neighbours < 1) return lengths;
  FiniteCloud cloud;
  cloud.rows.reserve(static_cast<std::size_t>(count));
  cloud.points.reserve(3 * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const float* p = positions + 3 * static_cast<std::size_t>(i);
    if (!finite(p)) continue;
    cloud.rows.push_back(static_cast<std::uint32_t>(i));
    cloud.points.insert(cloud.points.end(), p, p + 3);
  }
  if (cloud.rows.size() <= 1) return lengths;

  Tree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(kLeafSize));
  // The particle itself is its own nearest, at 0: ask for one more.
  const std::size_t asked = std::min(static_cast<std::size_t>(neighbours) + 1, cloud.rows.size());
  const std::vector<std::uint32_t>& order = tree.vAcc;  // tree indices, leaf by leaf

  unsigned workers =
      threads > 0 ? static_cast<unsigned>(threads) : std::thread::hardware_concurrency();
  workers =
      std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(order.size() / 1024 + 1)));
  const auto work = [&](std::size_t from, std::size_t to) {
    std::vector<std::uint32_t> found(asked);
    std::vector<float> squared(asked);
    for (std::size_t n = from; n < to; ++n) {
      const std::uint32_t row = cloud.rows[order[n]];
      const float* query = &cloud.points[3 * static_cast<std::size_t>(order[n])];
      const std::size_t got = tree.knnSearch(query, asked, found.data(), squared.data());
      lengths[row] = got > 0 ? std::sqrt(squared[got - 1]) : 0.0f;
    }
  };
  std::vector<std::thread> pool;
  const std::size_t share = (order.size() + workers - 1) / workers;
  for (unsigned t = 1; t < workers; ++t)
    pool.emplace_back(work, std::min(order.size(), t * share),
                      std::min(order.size(), (t + 1) * share));
  work(0, std::min(order.size(), share));
  for (std::thread& t : pool) t.join();
  return lengths;
}

float bruteForceSmoothingLength(const float* positions, int count, int neighbours, int index) {
  const float* q = positions + 3 * static_cast<std::size_t>(index);
  if (!finite(q)) return 0.0f;
  std::vector<float> distances;
  for (int i = 0; i < count; ++i) {
    const float* p = positions + 3 * static_cast<std::size_t>(i);
    if (i == index || !finite(p)) continue;
    const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    distances.push_back(dx * dx + dy * dy + dz * dz);
  }
  if (distances.empty()) return 0.0f;
  const std::size_t k = std::min(static_cast<std::size_t>(neighbours), distances.size()) - 1;
  std::nth_element(distances.begin(), distances.begin() + static_cast<long>(k), distances.end());
  return std::sqrt(distances[k]);
}
