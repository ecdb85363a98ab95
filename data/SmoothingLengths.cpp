// Smoothing lengths with a k-d tree of our own, built and searched on all cores. The tree is
// implicit (a node's children and point range follow from its number), so its halves build in
// parallel. The search goes a leaf at a time: one walk gathers the points near the leaf, and
// each of its particles measures only those; particles that gathering does not settle search
// the tree on their own.
#include "data/SmoothingLengths.h"

#include "data/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kLeafSize = 32;     // points a leaf at most; measured at 1M, k 32
constexpr std::size_t kLeavesATask = 16;  // leaves a search worker takes at a time
constexpr float kMargin = 1.1f;           // a particle's first reach over its neighbour's length
constexpr float kLeafMargin = 1.5f;       // a leaf's reach over the last leaf's largest length
constexpr std::size_t kShared = 2;        // a leaf's gathering at most, per particle and neighbour

struct Point {
  float x[3];
  std::uint32_t row;  // snapshot row
};

struct Box {
  float low[3], high[3];
};

// The tree over points[0, count): node n has children 2n+1 and 2n+2, and its range halves its
// parent's (the lower half the smaller), down to `depth` levels below the root.
struct Tree {
  std::vector<Point> points;
  std::vector<Box> boxes;  // the box of each node's points
  int depth = 0;

  std::size_t leaves() const { return std::size_t{1} << depth; }
  std::size_t firstLeaf() const { return leaves() - 1; }
};

// A node's range of points: the halving of `build` replayed from the root.
struct Range {
  std::size_t from, to;
};

bool finite(const float* p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// As every caller computes it, so that the tree and the check of every pair agree to the bit.
float squaredDistance(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

Box boxOf(const Point* from, const Point* to) {
  Box box{{from->x[0], from->x[1], from->x[2]}, {from->x[0], from->x[1], from->x[2]}};
  for (const Point* p = from; p != to; ++p)
    for (int d = 0; d < 3; ++d) {
      box.low[d] = std::min(box.low[d], p->x[d]);
      box.high[d] = std::max(box.high[d], p->x[d]);
    }
  return box;
}

// Stores the box of node's points and, above the leaves, splits them at the middle along
// the box's widest side.
void split(Tree& tree, std::size_t node, Range range, int level) {
  Point* const base = tree.points.data();
  const Box box = boxOf(base + range.from, base + range.to);
  tree.boxes[node] = box;
  if (level == tree.depth) return;
  int axis = 0;
  for (int d = 1; d < 3; ++d)
    if (box.high[d] - box.low[d] > box.high[axis] - box.low[axis]) axis = d;
  const std::size_t middle = range.from + (range.to - range.from) / 2;
  std::nth_element(base + range.from, base + middle, base + range.to,
                   [axis](const Point& a, const Point& b) { return a.x[axis] < b.x[axis]; });
}

// The subtree below node, on this thread.
void build(Tree& tree, std::size_t node, Range range, int level) {
  split(tree, node, range, level);
  if (level == tree.depth) return;
  const std::size_t middle = range.from + (range.to - range.from) / 2;
  build(tree, 2 * node + 1, {range.from, middle}, level + 1);
  build(tree, 2 * node + 2, {middle, range.to}, level + 1);
}

// The range of the index-th node of a level (the leaves' level: the index-th leaf).
Range nodeRange(const Tree& tree, int level, std::size_t index) {
  Range range{0, tree.points.size()};
  for (int down = level - 1; down >= 0; --down) {
    const std::size_t middle = range.from + (range.to - range.from) / 2;
    if ((index >> down) & 1)
      range.from = middle;
    else
      range.to = middle;
  }
  return range;
}

Range leafRange(const Tree& tree, std::size_t leaf) { return nodeRange(tree, tree.depth, leaf); }

// Runs work(0) to work(pieces - 1) on `threads` threads of its own, or on the worker pool
// when threads is 0.
void runShared(int threads, int pieces, const std::function<void(int)>& work) {
  if (threads <= 0) {
    runPieces(pieces, work);
    return;
  }
  std::atomic<int> next{0};
  const auto take = [&] {
    for (int piece; (piece = next.fetch_add(1)) < pieces;) work(piece);
  };
  std::vector<std::thread> team;
  for (int t = 1; t < std::min(threads, pieces); ++t) team.emplace_back(take);
  take();
  for (std::thread& t : team) t.join();
}

// The squared gap between a point or box and a box, 0 where they meet. A box is never nearer in
// floats than a point inside it (subtraction rounds monotonically), so a search that skips what
// lies farther than a bound misses no point within it.
inline float squaredGap(const float* low, const float* high, const Box& box) {
  float sum = 0;
  for (int d = 0; d < 3; ++d) {
    const float out = std::max(std::max(box.low[d] - high[d], low[d] - box.high[d]), 0.0f);
    sum += out * out;
  }
  return sum;
}

// The points near one leaf, as columns for the distance loop.
struct Nearby {
  std::vector<float> x, y, z;

  void clear() {
    x.clear();
    y.clear();
    z.clear();
  }
  std::size_t size() const { return x.size(); }
};

// Adds every point within `reach` (squared) of box to near, unless more than `limit` are: then it
// stops and returns false.
bool gather(const Tree& tree, const Box& box, float reach, std::size_t limit, std::size_t node,
            Range range, int level, Nearby& near) {
  if (squaredGap(box.low, box.high, tree.boxes[node]) > reach) return true;
  if (near.size() > limit) return false;
  if (level < tree.depth) {
    const std::size_t middle = range.from + (range.to - range.from) / 2;
    return gather(tree, box, reach, limit, 2 * node + 1, {range.from, middle}, level + 1, near) &&
           gather(tree, box, reach, limit, 2 * node + 2, {middle, range.to}, level + 1, near);
  }
  for (std::size_t i = range.from; i < range.to; ++i) {
    const float* p = tree.points[i].x;
    if (squaredGap(p, p, box) > reach) continue;
    near.x.push_back(p[0]);
    near.y.push_back(p[1]);
    near.z.push_back(p[2]);
  }
  return true;
}

// The squared distances from q to every nearby point, into out (padded to a multiple of 4).
void distancesTo(const float* q, const Nearby& near, float* out) {
  const std::size_t n = near.size();
  std::size_t j = 0;
#if defined(__SSE2__)
  const __m128 qx = _mm_set1_ps(q[0]), qy = _mm_set1_ps(q[1]), qz = _mm_set1_ps(q[2]);
  for (; j + 4 <= n; j += 4) {
    const __m128 dx = _mm_sub_ps(_mm_loadu_ps(&near.x[j]), qx);
    const __m128 dy = _mm_sub_ps(_mm_loadu_ps(&near.y[j]), qy);
    const __m128 dz = _mm_sub_ps(_mm_loadu_ps(&near.z[j]), qz);
    const __m128 sum =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    _mm_storeu_ps(out + j, sum);
  }
#endif
  for (; j < n; ++j) {
    const float p[3] = {near.x[j], near.y[j], near.z[j]};
    out[j] = squaredDistance(p, q);
  }
}

// The kept nearest squared distances found so far, the largest on top of a heap. It starts full of
// a bound that the answer does not pass: what is nearer replaces it.
struct Nearest {
  std::vector<float> heap;

  float worst() const { return heap[0]; }
  void offer(float squared) {
    if (!(squared < heap[0])) return;
    std::size_t at = 0;
    for (;;) {
      std::size_t child = 2 * at + 1;
      if (child >= heap.size()) break;
      if (child + 1 < heap.size() && heap[child + 1] > heap[child]) ++child;
      if (heap[child] <= squared) break;
      heap[at] = heap[child];
      at = child;
    }
    heap[at] = squared;
  }
};

// What one search worker keeps between particles.
struct Scratch {
  Nearby near;
  std::vector<float> distances, within;
  std::vector<std::size_t> open;  // particles of the leaf still without a length
  Nearest nearest;
};

// How many of the first n distances are at most limit, copied to the front of within.
std::size_t keepWithin(const float* distances, std::size_t n, float limit, float* within) {
  std::size_t count = 0;
  for (std::size_t j = 0; j < n; ++j) {
    within[count] = distances[j];
    count += distances[j] <= limit;
  }
  return count;
}

// The kept-th smallest squared distance from q (itself included) when at least kept of the gathered
// points lie within reach of it, and a negative number when fewer do. The gathered points hold
// every point within reach, so the answer is exact. It looks first within `likely` (no farther than
// reach), which a near neighbour's length suggests.
float keptDistance(const float* q, std::size_t kept, float likely, float reach, Scratch& s) {
  const std::size_t n = s.near.size();
  s.distances.resize(n);
  s.within.resize(n);
  distancesTo(q, s.near, s.distances.data());
  std::size_t count = keepWithin(s.distances.data(), n, likely, s.within.data());
  if (count < kept)
    count = keepWithin(s.distances.data(), n, std::min(reach, likely * 4), s.within.data());
  if (count < kept) count = keepWithin(s.distances.data(), n, reach, s.within.data());
  if (count < kept) return -1;
  std::nth_element(s.within.begin(), s.within.begin() + static_cast<long>(kept - 1),
                   s.within.begin() + static_cast<long>(count));
  return s.within[kept - 1];
}

// The lengths of the particles open[] (of one leaf, inside box) that the points within reach of the
// box settle; the others stay in open[]. Returns the largest length found, or a negative number,
// settling none, when more than `limit` points lie within reach.
float searchShared(const Tree& tree, const Box& box, std::size_t kept, float reach,
                   std::size_t limit, Scratch& s, std::vector<float>& lengths) {
  s.near.clear();
  if (!gather(tree, box, reach, limit, 0, {0, tree.points.size()}, 0, s.near)) return -1;
  std::vector<std::size_t>& open = s.open;
  std::size_t left = 0;
  float largest = 0, likely = reach;
  for (const std::size_t i : open) {
    const float squared = keptDistance(tree.points[i].x, kept, likely, reach, s);
    if (squared < 0) {
      open[left++] = i;
      continue;
    }
    likely = std::min(reach, squared * kMargin * kMargin);
    const float length = std::sqrt(squared);
    lengths[tree.points[i].row] = length;
    largest = std::max(largest, length);
  }
  open.resize(left);
  return largest;
}

// Offers every point of the node that can still come nearer than the worst kept, nearer half first.
// A box no nearer than that is skipped: where kept points share q's spot (worst 0), a crowd there
// is never searched through.
void searchNearest(const Tree& tree, const float* q, std::size_t node, Range range, int level,
                   Nearest& nearest) {
  if (level == tree.depth) {
    for (std::size_t i = range.from; i < range.to; ++i)
      nearest.offer(squaredDistance(tree.points[i].x, q));
    return;
  }
  const std::size_t middle = range.from + (range.to - range.from) / 2;
  const std::size_t lower = 2 * node + 1, upper = 2 * node + 2;
  const float toLower = squaredGap(q, q, tree.boxes[lower]);
  const float toUpper = squaredGap(q, q, tree.boxes[upper]);
  if (toLower <= toUpper) {
    if (toLower < nearest.worst())
      searchNearest(tree, q, lower, {range.from, middle}, level + 1, nearest);
    if (toUpper < nearest.worst())
      searchNearest(tree, q, upper, {middle, range.to}, level + 1, nearest);
  } else {
    if (toUpper < nearest.worst())
      searchNearest(tree, q, upper, {middle, range.to}, level + 1, nearest);
    if (toLower < nearest.worst())
      searchNearest(tree, q, lower, {range.from, middle}, level + 1, nearest);
  }
}

// A bound on q's kept-th distance (squared) that looks no farther than q's own corner of the tree:
// that distance among the points of the smallest node around q's leaf holding enough of them.
float localBound(const Tree& tree, std::size_t leaf, const float* q, std::size_t kept, Scratch& s) {
  Range range{0, 0};
  for (int up = 0; up <= tree.depth && range.to - range.from < kept; ++up) {
    const std::size_t first = (leaf >> up) << up;
    range = {leafRange(tree, first).from, leafRange(tree, first + (std::size_t{1} << up) - 1).to};
  }
  s.within.clear();
  for (std::size_t i = range.from; i < range.to; ++i)
    s.within.push_back(squaredDistance(tree.points[i].x, q));
  std::nth_element(s.within.begin(), s.within.begin() + static_cast<long>(kept - 1),
                   s.within.end());
  return std::max(s.within[kept - 1], 1e-30f);
}

// One leaf's lengths, the largest returned. Its particles share one gathering around the leaf's
// box, unless that would take in far more points than they need (a sparse leaf beside a dense
// region); those it does not settle search the tree each on their own.
float searchLeaf(const Tree& tree, std::size_t leaf, std::size_t kept, float lastLargest,
                 Scratch& s, std::vector<float>& lengths) {
  const Range range = leafRange(tree, leaf);
  const Box& box = tree.boxes[tree.firstLeaf() + leaf];
  // The reach: the last leaf's lengths are alike unless a dense region meets a sparse one here;
  // bounds of a few of this leaf's own particles cap it.
  const float* sample[] = {tree.points[range.from].x,
                           tree.points[range.from + (range.to - range.from) / 2].x,
                           tree.points[range.to - 1].x};
  float own = 0;
  for (const float* q : sample) own = std::max(own, localBound(tree, leaf, q, kept, s));
  const float wide = lastLargest * kLeafMargin;
  const float reach = std::min(wide * wide, own);
  s.open.clear();
  for (std::size_t i = range.from; i < range.to; ++i) s.open.push_back(i);
  float largest = std::max(
      searchShared(tree, box, kept, reach, kShared * (range.to - range.from) * kept, s, lengths),
      0.0f);
  for (const std::size_t i : s.open) {
    const float* q = tree.points[i].x;
    s.nearest.heap.assign(kept, localBound(tree, leaf, q, kept, s));
    searchNearest(tree, q, 0, {0, tree.points.size()}, 0, s.nearest);
    const float length = std::sqrt(s.nearest.worst());
    lengths[tree.points[i].row] = length;
    largest = std::max(largest, length);
  }
  return largest;
}

}  // namespace

std::vector<float> smoothingLengths(const float* positions, int count, int neighbours,
                                    int threads) {
  std::vector<float> lengths(count > 0 ? static_cast<std::size_t>(count) : 0, 0.0f);
  if (count <= 1 || neighbours < 1) return lengths;
  Tree tree;
  tree.points.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const float* p = positions + 3 * static_cast<std::size_t>(i);
    if (finite(p)) tree.points.push_back({{p[0], p[1], p[2]}, static_cast<std::uint32_t>(i)});
  }
  const std::size_t points = tree.points.size();
  if (points <= 1) return lengths;
  while ((points >> tree.depth) > kLeafSize) ++tree.depth;
  const std::size_t leaves = tree.leaves();
  tree.boxes.resize(2 * leaves - 1);
  // The top levels split one level at a time, each node of a level on a thread; then each
  // subtree below builds on a thread.
  const int workers = threads > 0 ? threads : workerCount();
  int top = 0;
  while (top < tree.depth && (1 << top) < 4 * workers && (points >> top) > 4096) ++top;
  for (int level = 0; level < top; ++level)
    runShared(threads, 1 << level, [&](int i) {
      split(tree, (std::size_t{1} << level) - 1 + i, nodeRange(tree, level, i), level);
    });
  runShared(threads, 1 << top, [&](int i) {
    build(tree, (std::size_t{1} << top) - 1 + i, nodeRange(tree, top, i), top);
  });

  // The particle itself is its own nearest, at 0: keep one more.
  const std::size_t kept = std::min(static_cast<std::size_t>(neighbours) + 1, points);
  const int tasks = static_cast<int>((leaves + kLeavesATask - 1) / kLeavesATask);
  runShared(threads, tasks, [&](int task) {
    Scratch scratch;
    const std::size_t first = static_cast<std::size_t>(task) * kLeavesATask;
    float largest = std::numeric_limits<float>::infinity();
    for (std::size_t leaf = first; leaf < std::min(leaves, first + kLeavesATask); ++leaf)
      largest = searchLeaf(tree, leaf, kept, largest, scratch, lengths);
  });
  return lengths;
}

float bruteForceSmoothingLength(const float* positions, int count, int neighbours, int index) {
  const float* q = positions + 3 * static_cast<std::size_t>(index);
  if (!finite(q)) return 0.0f;
  std::vector<float> distances;
  for (int i = 0; i < count; ++i) {
    const float* p = positions + 3 * static_cast<std::size_t>(i);
    if (i == index || !finite(p)) continue;
    distances.push_back(squaredDistance(p, q));
  }
  if (distances.empty()) return 0.0f;
  const std::size_t k = std::min(static_cast<std::size_t>(neighbours), distances.size()) - 1;
  std::nth_element(distances.begin(), distances.begin() + static_cast<long>(k), distances.end());
  return std::sqrt(distances[k]);
}
