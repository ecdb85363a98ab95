// A temporary working folder for render tests: "shaders" links to the source tree's
// shaders and "run" holds snapshot files the test writes. The process works inside it
// for the fixture's lifetime, as the viewer works inside its own folder.
#pragma once

#include "app/ViewerState.h"
#include "support/GlContext.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// A draw left no vertex array and no array buffer bound, and `program` current.
inline ::testing::AssertionResult leftNothingBound(GLuint program) {
  GLint vertexArray = -1, arrayBuffer = -1, current = -1;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  if (vertexArray == 0 && arrayBuffer == 0 && static_cast<GLuint>(current) == program)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "vertex array " << vertexArray << ", array buffer "
                                       << arrayBuffer << ", program " << current;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  int sum() const { return r + g + b; }
};

class RenderWorkFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    window_ = glTestWindow();
    ASSERT_NE(window_, nullptr);
    temp_ = std::make_unique<TempFolder>("render");
    ASSERT_TRUE(temp_->made());
    folder_ = temp_->path();
    std::filesystem::create_symlink(std::filesystem::path(ASTROLUME_SOURCE_DIR) / "shaders",
                                    folder_ / "shaders");
    std::filesystem::create_directory(folder_ / "run");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    clearFrame();
  }

  void TearDown() override {
    if (folder_.empty()) return;
    std::filesystem::current_path(previous_);
    temp_.reset();
  }

  // Writes the initial-conditions file: one seven-value row a position.
  static void writeSnapshot(const std::vector<glm::vec3>& positions) {
    std::ofstream file("run/initial_conditions.csv");
    for (const glm::vec3& p : positions) {
      file << p.x << ',' << p.y << ',' << p.z << ",0,0,0,1\n";
    }
  }

  static void clearFrame() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // Window pixel of a scene point for the start-up camera: at (0, 0, 3) looking at the
  // origin, 45 degrees, 800 x 600.
  static glm::ivec2 projectedPixel(const glm::vec3& point) {
    const glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 3), glm::vec3(0.0f), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(0.39269909f * 2, 800.0f / 600.0f, 0.1f, 999.0f);
    const glm::vec4 clip = projection * view * glm::vec4(point, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return glm::ivec2(static_cast<int>((ndc.x + 1) * 0.5f * 800),
                      static_cast<int>((ndc.y + 1) * 0.5f * 600));
  }

  // The brightest pixel within `reach` pixels of a point, from a frame read back once.
  static Rgb brightestNear(const std::vector<std::uint8_t>& frame, glm::ivec2 at, int reach) {
    Rgb best;
    for (int y = at.y - reach; y <= at.y + reach; ++y) {
      for (int x = at.x - reach; x <= at.x + reach; ++x) {
        if (x < 0 || y < 0 || x >= 800 || y >= 600) continue;
        const std::uint8_t* p = &frame[(static_cast<size_t>(y) * 800 + x) * 4];
        const Rgb here{p[0], p[1], p[2]};
        if (here.sum() > best.sum()) best = here;
      }
    }
    return best;
  }

  static std::vector<std::uint8_t> readFrame() {
    glFinish();
    return readPixelsRgba(0, 0, 800, 600);
  }

  // Pixels brighter than black, optionally leaving out squares around given points.
  static int litPixels(const std::vector<std::uint8_t>& frame,
                       const std::vector<glm::ivec2>& except = {}, int reach = 0) {
    int lit = 0;
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 800; ++x) {
        const std::uint8_t* p = &frame[(static_cast<size_t>(y) * 800 + x) * 4];
        if (p[0] + p[1] + p[2] == 0) continue;
        bool excepted = false;
        for (const glm::ivec2& e : except) {
          excepted = excepted || (std::abs(x - e.x) <= reach && std::abs(y - e.y) <= reach);
        }
        lit += excepted ? 0 : 1;
      }
    }
    return lit;
  }

  GLFWwindow* window_ = nullptr;
  std::filesystem::path folder_;
  std::unique_ptr<TempFolder> temp_;
  std::filesystem::path previous_;
};
