// The density splat and its picture pass. Particles are projected and sorted on the CPU
// by the level whose pixels suit their kernel's size, like kernels in one level pixel
// drawn as one, each level splatted, and the levels added from the coarsest down. The
// levels, the buffers, the kernel table and the vertex arrays are kept for the context's
// life and refilled, so the object count stays fixed.
#include "render/DensitySplat.h"

#include "render/Gl.h"
#include "render/Shader.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kKernelEntries = 256;     // table texels over u = 0..1
constexpr int kColumnSteps = 400;       // steps of the line-of-sight integral of one entry
constexpr GLsizei kParticleFloats = 4;  // level pixels x, y, radius; mass

constexpr int kLevels = 8;            // full resolution down to 1/128
constexpr int kGroups = 2 * kLevels;  // each level's sprites, then its quads
constexpr float kCorners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
// Radius bins an octave of the levels' kernel sizes is cut into for drawing like kernels
// as one: within a bin the radii differ by at most 2^(1/4), 19 %.
constexpr int kRadiusBins = 4;

struct SplatObjects {
  GLuint framebuffer = 0;  // level 0's, which readDensityImage and the picture read
  GLuint target = 0;       // R32F, mass a pixel: level 0
  std::array<GLuint, kLevels> levelFramebuffers{}, levelTargets{};  // [0] are the two above
  std::array<glm::ivec2, kLevels> levelSizes{};
  GLuint kernelTable = 0;  // R32F, kernelEntries x 1
  GLuint spriteArray = 0;  // the particle buffer as one vertex a particle
  GLuint quadArray = 0;    // and as one instance of the corners a particle
  GLuint cornerBuffer = 0;
  GLuint particleBuffer = 0;
  float largestSprite = 1;  // the largest point size the context draws, pixels
  GLuint emptyArray = 0;    // the picture pass draws from the vertex index alone
  int width = 0, height = 0;
};
SplatObjects objects;

// What the particle buffer holds: the particles in view, level by level, and what they
// were sorted for, so that a frame with nothing changed neither sorts nor uploads.
struct SortedParticles {
  bool valid = false;
  std::uint64_t version = 0;
  int count = 0;
  glm::mat4 view{0.0f}, projection{0.0f};
  int width = 0, height = 0;
  float levelCap = 0;
  std::array<int, kGroups> first{}, size{};  // ranges of each level's sprites and quads
  int top = 0;                               // the coarsest level drawn into
};
SortedParticles sorted;
// One kernel as drawn: its level, its centre and radius in that level's pixels, its mass.
struct Placed {
  int level = 0;
  float x = 0, y = 0, radius = 0, mass = 0;
};

// Kernels of one level, one level pixel and one radius bin, summed: the mass, and the
// mass-weighted offsets from the pixel's corner and radius, for their centre of mass and
// mean radius. Key 0 is an empty slot.
struct Cell {
  std::uint64_t key = 0;
  float mass = 0, x = 0, y = 0, radius = 0;
};

std::vector<Placed> placed;  // the kernels of the last sort, reused
std::vector<int> groupOf;    // and the group of each
std::vector<Cell> cells;     // open-addressing table of the kernels drawn as one
std::vector<float> packed;   // the particle buffer's contents, reused

// The cubic spline (M4) kernel of unit support radius, unnormalised.
double cubicSpline(double u) {
  if (u < 0.5) return 1.0 - 6.0 * u * u + 6.0 * u * u * u;
  if (u < 1.0) return 2.0 * (1.0 - u) * (1.0 - u) * (1.0 - u);
  return 0.0;
}

// The kernel integrated along the line of sight at projected radius u, tabulated and
// scaled so that its integral over the unit disc, as the texture interpolates it, is 1.
std::vector<float> projectedKernelTable() {
  std::vector<double> table(kKernelEntries);
  for (int i = 0; i < kKernelEntries; ++i) {
    const double u = static_cast<double>(i) / (kKernelEntries - 1);
    const double reach = std::sqrt(std::max(0.0, 1.0 - u * u));
    double sum = 0;
    for (int j = 0; j < kColumnSteps; ++j) {
      const double z = (j + 0.5) / kColumnSteps * reach;
      sum += cubicSpline(std::sqrt(u * u + z * z));
    }
    table[i] = 2.0 * sum * reach / kColumnSteps;
  }
  // The disc integral of the piecewise-linear table, ring by ring (exact for linear pieces).
  double integral = 0;
  const double du = 1.0 / (kKernelEntries - 1);
  for (int i = 0; i + 1 < kKernelEntries; ++i) {
    const double a = i * du, b = a + du;
    const double fa = table[i], fb = table[i + 1];
    const double slope = (fb - fa) / du;
    // 2 pi times the integral of (fa + slope (u - a)) u du over [a, b].
    const double base = fa - slope * a;
    integral +=
        2.0 * 3.14159265358979 * (base * (b * b - a * a) / 2 + slope * (b * b * b - a * a * a) / 3);
  }
  std::vector<float> normalised(kKernelEntries);
  for (int i = 0; i < kKernelEntries; ++i) normalised[i] = static_cast<float>(table[i] / integral);
  return normalised;
}

// Points the bound vertex array's particle attributes at the buffer from particle
// `first` on, one a vertex (divisor 0) or one an instance (divisor 1): GL 3.3 draws have
// no base instance, so each level's quads start where their attributes do.
void pointAt(int first, GLuint divisor) {
  glBindBuffer(GL_ARRAY_BUFFER, objects.particleBuffer);
  const GLsizei stride = kParticleFloats * sizeof(float);
  const std::size_t base = static_cast<std::size_t>(first) * stride;
  const GLint sizes[3] = {2, 1, 1};
  const std::size_t offsets[3] = {0, 2 * sizeof(float), 3 * sizeof(float)};
  for (GLuint a = 0; a < 3; ++a) {
    glEnableVertexAttribArray(a);
    glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(base + offsets[a]));
    glVertexAttribDivisor(a, divisor);
  }
}

void makeObjects() {
  if (objects.spriteArray != 0 && glIsVertexArray(objects.spriteArray)) return;
  objects = SplatObjects();
  glGenFramebuffers(kLevels, objects.levelFramebuffers.data());
  glGenTextures(kLevels, objects.levelTargets.data());
  objects.framebuffer = objects.levelFramebuffers[0];
  objects.target = objects.levelTargets[0];
  sorted.valid = false;
  glGenTextures(1, &objects.kernelTable);
  glGenVertexArrays(1, &objects.spriteArray);
  glGenVertexArrays(1, &objects.quadArray);
  glGenVertexArrays(1, &objects.emptyArray);
  glGenBuffers(1, &objects.cornerBuffer);
  glGenBuffers(1, &objects.particleBuffer);
  GLfloat pointSizes[2] = {1, 1};
  glGetFloatv(GL_POINT_SIZE_RANGE, pointSizes);
  objects.largestSprite = std::max(1.0f, pointSizes[1]);

  const std::vector<float> kernel = projectedKernelTable();
  glBindTexture(GL_TEXTURE_2D, objects.kernelTable);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, kKernelEntries, 1, 0, GL_RED, GL_FLOAT, kernel.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);

  glBindVertexArray(objects.spriteArray);
  pointAt(0, 0);
  glBindVertexArray(objects.quadArray);
  pointAt(0, 1);
  glBindBuffer(GL_ARRAY_BUFFER, objects.cornerBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kCorners, kCorners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Sizes every level (same texture names, new storage) and attaches each to its
// framebuffer. A level pixel covers two by two pixels of the level below, so level l
// starts at the picture's corner and reaches past its far edges by under 2^l pixels.
void sizeTargets(int width, int height) {
  if (objects.width == width && objects.height == height) return;
  glm::ivec2 size(width, height);
  for (int level = 0; level < kLevels; ++level) {
    objects.levelSizes[level] = size;
    glBindTexture(GL_TEXTURE_2D, objects.levelTargets[level]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, size.x, size.y, 0, GL_RED, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, objects.levelFramebuffers[level]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           objects.levelTargets[level], 0);
    size = (size + 1) / 2;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  objects.width = width;
  objects.height = height;
}

bool sortedFor(const SplatParticles& p, const glm::mat4& view, const glm::mat4& projection,
               int width, int height, float levelCap) {
  return sorted.valid && sorted.version == p.version && sorted.count == p.count &&
         sorted.view == view && sorted.projection == projection && sorted.width == width &&
         sorted.height == height && sorted.levelCap == levelCap;
}

// Projects one particle and finds its level: false when nothing of it can reach the
// picture (behind the camera, of no mass, or too far off every edge).
bool place(const float* position, float mass, float support, const glm::mat4& view,
           const glm::mat4& projection, int width, int height, float levelCap, Placed& out) {
  const glm::vec4 viewPos = view * glm::vec4(position[0], position[1], position[2], 1.0f);
  const glm::vec4 clip = projection * viewPos;
  const float depth = -viewPos.z;
  if (!(depth > 0.0f) || !(clip.w > 0.0f) || !(mass > 0.0f)) return false;
  const float radius =
      std::max(support, 0.0f) * projection[1][1] * 0.5f * static_cast<float>(height) / depth;
  int level = 0;
  float levelRadius = radius;
  while (levelCap > 0.0f && levelRadius > levelCap && level < kLevels - 1) {
    levelRadius *= 0.5f;
    ++level;
  }
  const float scale = static_cast<float>(1 << level);
  const float reach = radius + 1.0f;  // the kernel is 0 past its support; a pixel to spare
  const float x = (clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(width);
  const float y = (clip.y / clip.w * 0.5f + 0.5f) * static_cast<float>(height);
  if (!(x + reach >= 0.0f && x - reach <= static_cast<float>(width) && y + reach >= 0.0f &&
        y - reach <= static_cast<float>(height)))
    return false;
  out = Placed{level, x / scale, y / scale, levelRadius, mass};
  return true;
}

// The key of the cell a kernel is drawn in together with others, 0 when it is drawn on
// its own. A kernel under a full-resolution pixel joins the others on its pixel (all
// their mass goes there anyway); one of half the cap or more joins those of its level
// pixel and radius bin, a level pixel being at most 2 / cap of its radius across, so
// that its centre moves by little against its size; the centre of mass stays.
std::uint64_t cellKey(const Placed& k, float levelCap, int width, int height) {
  constexpr std::int64_t kOffset = std::int64_t(1) << 27;  // keeps cells left of 0 positive
  const std::int64_t x = static_cast<std::int64_t>(std::floor(k.x));
  const std::int64_t y = static_cast<std::int64_t>(std::floor(k.y));
  int bin;
  if (k.level == 0 && k.radius < 1.0f) {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    bin = 7;
  } else if (levelCap > 0.0f && k.radius >= 0.5f * levelCap && k.radius <= levelCap) {
    bin = std::min(kRadiusBins - 1,
                   static_cast<int>(kRadiusBins * std::log2(2.0f * k.radius / levelCap)));
  } else {
    return 0;
  }
  return 1 | static_cast<std::uint64_t>(k.level) << 1 | static_cast<std::uint64_t>(bin) << 4 |
         static_cast<std::uint64_t>(y + kOffset) << 7 |
         static_cast<std::uint64_t>(x + kOffset) << 35;
}

// Adds a kernel to its cell of the table (of a power of two slots, under half full).
void addToCell(std::uint64_t key, const Placed& k) {
  const std::size_t mask = cells.size() - 1;
  std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
  while (cells[slot].key != 0 && cells[slot].key != key) slot = (slot + 1) & mask;
  Cell& cell = cells[slot];
  cell.key = key;
  cell.mass += k.mass;
  cell.x += k.mass * (k.x - std::floor(k.x));
  cell.y += k.mass * (k.y - std::floor(k.y));
  cell.radius += k.mass * k.radius;
}

// One cell's kernels as one: at their centre of mass, of their mean radius.
Placed kernelOf(const Cell& cell) {
  constexpr std::int64_t kOffset = std::int64_t(1) << 27;
  const int level = static_cast<int>(cell.key >> 1 & 7);
  const bool onePixel = (cell.key >> 4 & 7) == 7;
  const float x = static_cast<float>(static_cast<std::int64_t>(cell.key >> 35) - kOffset);
  const float y =
      static_cast<float>(static_cast<std::int64_t>(cell.key >> 7 & ((1u << 28) - 1)) - kOffset);
  if (onePixel) return Placed{level, x + 0.5f, y + 0.5f, 0.0f, cell.mass};
  return Placed{level, x + cell.x / cell.mass, y + cell.y / cell.mass, cell.radius / cell.mass,
                cell.mass};
}

// A kernel's group: its level times two, plus one when it must be a quad (its square
// reaches past the level's edge, where a point whose centre is out of view would be
// dropped whole, or is larger than a point can be).
int groupFor(const Placed& k) {
  const float side = k.radius < 1.0f ? 1.0f : 2.0f * k.radius + 1.0f;
  const glm::ivec2 size = objects.levelSizes[k.level];
  const float half = 0.5f * side + 1.0f;  // a pixel to spare for rounding
  const bool inside = k.x - half >= 0.0f && k.x + half <= static_cast<float>(size.x) &&
                      k.y - half >= 0.0f && k.y + half <= static_cast<float>(size.y);
  return 2 * k.level + (inside && side <= objects.largestSprite ? 0 : 1);
}

// Projects the particles, draws like kernels as one, and sorts the kernels in view by
// group into the particle buffer.
void sortAndUpload(const SplatParticles& p, const glm::mat4& view, const glm::mat4& projection,
                   int width, int height, float levelCap) {
  if (sortedFor(p, view, projection, width, height, levelCap)) return;
  const std::size_t n = p.count > 0 ? static_cast<std::size_t>(p.count) : 0;
  std::size_t slots = 64;
  while (slots < 2 * n) slots *= 2;
  cells.assign(slots, Cell());
  placed.clear();
  for (std::size_t i = 0; i < n; ++i) {
    Placed k;
    if (!place(&p.positions[3 * i], p.masses[i], p.supports[i], view, projection, width, height,
               levelCap, k))
      continue;
    const std::uint64_t key = cellKey(k, levelCap, width, height);
    if (key == 0)
      placed.push_back(k);
    else
      addToCell(key, k);
  }
  for (const Cell& cell : cells)
    if (cell.key != 0) placed.push_back(kernelOf(cell));

  groupOf.resize(placed.size());
  std::array<int, kGroups> size{};
  for (std::size_t i = 0; i < placed.size(); ++i) ++size[groupOf[i] = groupFor(placed[i])];
  std::array<int, kGroups> first{}, next{};
  int total = 0, top = 0;
  for (int group = 0; group < kGroups; ++group) {
    first[group] = next[group] = total;
    total += size[group];
    if (size[group] > 0) top = group / 2;
  }
  packed.resize(static_cast<std::size_t>(total) * kParticleFloats);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    float* out = &packed[static_cast<std::size_t>(next[groupOf[i]]++) * kParticleFloats];
    out[0] = placed[i].x;
    out[1] = placed[i].y;
    out[2] = placed[i].radius;
    out[3] = placed[i].mass;
  }
  glBindBuffer(GL_ARRAY_BUFFER, objects.particleBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(packed.size() * sizeof(float)),
               packed.empty() ? nullptr : packed.data(), GL_STREAM_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  sorted.valid = true;
  sorted.version = p.version;
  sorted.count = p.count;
  sorted.view = view;
  sorted.projection = projection;
  sorted.width = width;
  sorted.height = height;
  sorted.levelCap = levelCap;
  sorted.first = first;
  sorted.size = size;
  sorted.top = top;
}

}  // namespace

void splatDensity(Shader& splatShader, const SplatParticles& particles, const glm::mat4& view,
                  const glm::mat4& projection, int width, int height, float levelCap) {
  makeObjects();
  GLint framebuffer = 0, viewport[4];
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  GLint blendSrc = 0, blendDst = 0;
  glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrc);
  glGetIntegerv(GL_BLEND_DST_RGB, &blendDst);
  const GLboolean blend = glIsEnabled(GL_BLEND), depthTest = glIsEnabled(GL_DEPTH_TEST);
  const GLboolean pointSize = glIsEnabled(GL_PROGRAM_POINT_SIZE);

  sizeTargets(width, height);
  sortAndUpload(particles, view, projection, width, height, levelCap);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glEnable(GL_PROGRAM_POINT_SIZE);

  splatShader.activate();
  const GLuint program = splatShader.programId;
  splatShader.setInt("kernelTable", 0);
  splatShader.setInt("coarser", 1);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, objects.kernelTable);
  // From the coarsest level down: each level gets its own particles, then the finished
  // level above it added on.
  for (int level = sorted.top; level >= 0; --level) {
    const glm::ivec2 size = objects.levelSizes[level];
    glBindFramebuffer(GL_FRAMEBUFFER, objects.levelFramebuffers[level]);
    glViewport(0, 0, size.x, size.y);
    glClear(GL_COLOR_BUFFER_BIT);
    glUniform2f(glGetUniformLocation(program, "targetSize"), static_cast<float>(size.x),
                static_cast<float>(size.y));
    splatShader.setInt("addCoarser", 0);
    const int sprites = 2 * level, quads = sprites + 1;
    if (sorted.size[sprites] > 0) {
      splatShader.setInt("sprites", 1);
      glBindVertexArray(objects.spriteArray);
      glDrawArrays(GL_POINTS, sorted.first[sprites], sorted.size[sprites]);
    }
    if (sorted.size[quads] > 0) {
      splatShader.setInt("sprites", 0);
      glBindVertexArray(objects.quadArray);
      pointAt(sorted.first[quads], 1);
      glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, sorted.size[quads]);
    }
    if (level < sorted.top) {
      splatShader.setInt("addCoarser", 1);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, objects.levelTargets[level + 1]);
      glActiveTexture(GL_TEXTURE0);
      glBindVertexArray(objects.emptyArray);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
  }
  glBindVertexArray(0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);

  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glBlendFunc(static_cast<GLenum>(blendSrc), static_cast<GLenum>(blendDst));
  if (!blend) glDisable(GL_BLEND);
  if (depthTest) glEnable(GL_DEPTH_TEST);
  if (!pointSize) glDisable(GL_PROGRAM_POINT_SIZE);
}

std::vector<float> readDensityImage() {
  std::vector<float> image(static_cast<std::size_t>(objects.width) * objects.height);
  if (image.empty()) return image;
  GLint framebuffer = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, objects.framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, objects.width, objects.height, GL_RED, GL_FLOAT, image.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  return image;
}

void drawDensityPicture(Shader& pictureShader, const ColourRange& surfaceDensity, float pixelArea,
                        ColourMapName map) {
  makeObjects();
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
  glDisable(GL_DEPTH_TEST);
  pictureShader.activate();
  pictureShader.setInt("densityImage", 0);
  pictureShader.setInt("colourMap", 1);
  glUniform2f(glGetUniformLocation(pictureShader.programId, "viewportOrigin"),
              static_cast<float>(viewport[0]), static_cast<float>(viewport[1]));
  pictureShader.setFloat("logPixelArea", std::log10(pixelArea));
  pictureShader.setFloat("lowLog", std::log10(surfaceDensity.low));
  pictureShader.setFloat("highLog", std::log10(surfaceDensity.high));
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, colourMapTexture(map));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, objects.target);
  glBindVertexArray(objects.emptyArray);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (depthTest) glEnable(GL_DEPTH_TEST);
}

float pixelAreaAt(const glm::mat4& projection, int height, float distance) {
  const float side = 2.0f * distance / (projection[1][1] * static_cast<float>(height));
  return side * side;
}
