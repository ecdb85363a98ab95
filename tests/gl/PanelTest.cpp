// Panel shapes in a hidden window: their opacity over what is drawn, their place in
// the text space, and drawing over the depth of the scene.
#include "app/ViewerText.h"
#include "render/Panel.h"
#include "render/Shader.h"
#include "render/Text.h"
#include "support/GlContext.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

class Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(glTestWindow(), nullptr);
    const std::string shaders = std::string(ASTROLUME_SOURCE_DIR) + "/shaders/";
    text_ = std::make_unique<Shader>((shaders + "text.vs").c_str(), (shaders + "text.fs").c_str());
    text_->activate();
    text_->setMatrix4("projectionText", textProjection(800, 600));
  }
  // The pixel at window (x, y), y counted from the bottom as in the text space.
  std::vector<std::uint8_t> at(int x, int y) const { return readPixelsRgba(x, y, 1, 1); }
  std::unique_ptr<Shader> text_;
};

TEST_F(Panel, ShapesLayTheirColourAtTheirOpacityOverTheScene) {
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClearDepth(0.0);  // everything "nearer" than any shape: a depth test would hide them
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);
  drawPanelQuads(*text_, {panelRectangle(100, 100, 300, 200, glm::vec3(0.0f), 0.8f),
                          panelRectangle(400, 100, 500, 200, glm::vec3(1.0f, 0.0f, 0.0f)),
                          panelSegment({600, 150}, {700, 250}, 6.0f, glm::vec3(0.0f, 0.0f, 1.0f))});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "depth test back on for the next frame";

  const auto dimmed = at(200, 150);
  EXPECT_NEAR(dimmed[0], 51, 3) << "white seen through 80 % black";
  EXPECT_EQ(dimmed[0], dimmed[2]);
  const auto red = at(450, 150);
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[1], 0);
  EXPECT_EQ(at(99, 150)[1], 255) << "nothing left of the panel";
  EXPECT_EQ(at(200, 201)[1], 255) << "nothing above it";
  EXPECT_EQ(at(650, 200)[2], 255) << "the segment's middle";
  EXPECT_LT(at(650, 200)[0], 10);
  EXPECT_EQ(at(650, 185)[0], 255) << "and nothing beside it";
  EXPECT_EQ(at(620, 210)[0], 255);
}

}  // namespace
