// The framebuffer-size handler on a real context: the viewport follows every
// size, the stored window size only the non-zero ones.
#include "app/Keyboard.h"
#include "app/ViewerState.h"
#include "support/GlContext.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyboardViewport, MinimisedWindowSetsViewportButKeepsSize) {
  resetViewerState();
  GLFWwindow* window = glTestWindow();
  ASSERT_NE(nullptr, window);

  struct Case {
    int width, height;
    unsigned int storedWidth, storedHeight;
  };
  // Restoring to 800 x 600 last leaves the shared window as other tests expect it.
  for (const Case c : {Case{640, 480, 640, 480}, Case{0, 0, 640, 480}, Case{1024, 0, 640, 480},
                       Case{800, 600, 800, 600}}) {
    onFramebufferSize(window, c.width, c.height);
    GLint viewport[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    EXPECT_EQ(0, viewport[0]);
    EXPECT_EQ(0, viewport[1]);
    EXPECT_EQ(c.width, viewport[2]);
    EXPECT_EQ(c.height, viewport[3]);
    EXPECT_EQ(c.storedWidth, windowWidth);
    EXPECT_EQ(c.storedHeight, windowHeight);
  }
}

}  // namespace
