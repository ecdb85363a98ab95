// The density splat and its picture pass. The target, the particle buffer, the kernel
// table and the vertex arrays are kept for the context's life and refilled, so the object
// count stays fixed however many frames run.
#include "render/DensitySplat.h"

#include "render/Gl.h"
#include "render/Shader.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kKernelEntries = 256;     // table texels over u = 0..1
constexpr int kColumnSteps = 400;       // steps of the line-of-sight integral of one entry
constexpr GLsizei kParticleFloats = 5;  // x, y, z, mass, support
constexpr float kCorners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};

struct SplatObjects {
  GLuint framebuffer = 0;
  GLuint target = 0;       // R32F, mass a pixel
  GLuint kernelTable = 0;  // R32F, kernelEntries x 1
  GLuint particleArray = 0;
  GLuint cornerBuffer = 0;
  GLuint particleBuffer = 0;
  GLuint emptyArray = 0;  // the picture pass draws from the vertex index alone
  int width = 0, height = 0;
  bool uploaded = false;
  std::uint64_t version = 0;
  int count = 0;
};
SplatObjects objects;
std::vector<float> packed;  // the particle buffer's contents, reused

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

void makeObjects() {
  if (objects.particleArray != 0 && glIsVertexArray(objects.particleArray)) return;
  objects = SplatObjects();
  glGenFramebuffers(1, &objects.framebuffer);
  glGenTextures(1, &objects.target);
  glGenTextures(1, &objects.kernelTable);
  glGenVertexArrays(1, &objects.particleArray);
  glGenVertexArrays(1, &objects.emptyArray);
  glGenBuffers(1, &objects.cornerBuffer);
  glGenBuffers(1, &objects.particleBuffer);

  const std::vector<float> kernel = projectedKernelTable();
  glBindTexture(GL_TEXTURE_2D, objects.kernelTable);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, kKernelEntries, 1, 0, GL_RED, GL_FLOAT, kernel.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);

  glBindVertexArray(objects.particleArray);
  glBindBuffer(GL_ARRAY_BUFFER, objects.cornerBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kCorners, kCorners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, objects.particleBuffer);
  const GLsizei stride = kParticleFloats * sizeof(float);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(4 * sizeof(float)));
  for (GLuint a = 1; a <= 3; ++a) glVertexAttribDivisor(a, 1);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Sizes the target (same texture name, new storage) and attaches it.
void sizeTarget(int width, int height) {
  if (objects.width == width && objects.height == height) return;
  glBindTexture(GL_TEXTURE_2D, objects.target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, width, height, 0, GL_RED, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, objects.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, objects.target, 0);
  objects.width = width;
  objects.height = height;
}

void uploadParticles(const SplatParticles& p) {
  if (objects.uploaded && objects.version == p.version && objects.count == p.count) return;
  const std::size_t n = p.count > 0 ? static_cast<std::size_t>(p.count) : 0;
  packed.resize(n * kParticleFloats);
  for (std::size_t i = 0; i < n; ++i) {
    float* out = &packed[i * kParticleFloats];
    out[0] = p.positions[3 * i];
    out[1] = p.positions[3 * i + 1];
    out[2] = p.positions[3 * i + 2];
    out[3] = p.masses[i];
    out[4] = p.supports[i];
  }
  glBindBuffer(GL_ARRAY_BUFFER, objects.particleBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(packed.size() * sizeof(float)),
               packed.empty() ? nullptr : packed.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  objects.uploaded = true;
  objects.version = p.version;
  objects.count = p.count;
}

}  // namespace

void splatDensity(Shader& splatShader, const SplatParticles& particles, const glm::mat4& view,
                  const glm::mat4& projection, int width, int height) {
  makeObjects();
  GLint framebuffer = 0, viewport[4];
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  GLint blendSrc = 0, blendDst = 0;
  glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrc);
  glGetIntegerv(GL_BLEND_DST_RGB, &blendDst);
  const GLboolean blend = glIsEnabled(GL_BLEND), depthTest = glIsEnabled(GL_DEPTH_TEST);

  sizeTarget(width, height);
  uploadParticles(particles);
  glBindFramebuffer(GL_FRAMEBUFFER, objects.framebuffer);
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);

  splatShader.activate();
  splatShader.setMatrix4("view", view);
  splatShader.setMatrix4("projection", projection);
  glUniform2f(glGetUniformLocation(splatShader.programId, "targetSize"), static_cast<float>(width),
              static_cast<float>(height));
  splatShader.setInt("kernelTable", 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, objects.kernelTable);
  glBindVertexArray(objects.particleArray);
  if (particles.count > 0) glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, particles.count);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);

  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glBlendFunc(static_cast<GLenum>(blendSrc), static_cast<GLenum>(blendDst));
  if (!blend) glDisable(GL_BLEND);
  if (depthTest) glEnable(GL_DEPTH_TEST);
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
