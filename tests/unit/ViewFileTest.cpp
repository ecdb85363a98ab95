// The view file: what key K writes is read back by --view as the same view, a person's
// edits and omissions are taken, and anything else is refused naming its line.
#include "app/ViewFile.h"

#include "app/Commands.h"
#include "app/ViewerCamera.h"
#include "app/ViewerState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Takes the view through its text form and back, and checks which texts are refused. The camera,
// scale and display settings live in globals, which currentView gathers into a ViewSettings and
// applyView puts back. Between the two, formatView turns the settings into text and parseView
// reads it, while readViewFile does the same from a path. Because the globals outlive a test, the
// fixture resets them before and after each one.
class ViewFile : public ::testing::Test {
 protected:
  void SetUp() override { resetViewerState(); }
  void TearDown() override { resetViewerState(); }
};

TEST_F(ViewFile, WhatIsSavedIsReadBackAsTheSameView) {
  // A view far from start-up in every setting: fitted, free-fly, turned, styled.
  freeCamera = 1;
  cameraPos = glm::vec3(12.5f, -3.25f, 40.125f);
  cameraFront = glm::normalize(glm::vec3(-0.3f, 0.1f, -0.9f));
  // Nine significant digits are enough to carry any float through decimal text unchanged. Written
  // with six, this would return as 13.3333 and fail the exact comparison below.
  viewScale = 13.3333339f;
  innerDistance = 0.35f;
  outerDistance = 12.0f;
  setStarStyle(3);
  colorMode = 1;
  showDistanceMarkers = 1;
  const glm::mat4 view = viewMatrix(), projection = projectionMatrix();
  const std::string text = formatView(currentView());

  // With the globals back at their defaults, the values checked below can only have come from the
  // text.
  resetViewerState();
  ViewSettings read;
  std::string error;
  ASSERT_TRUE(parseView(text, &read, &error)) << error << "\n" << text;
  applyView(read);
  EXPECT_EQ(freeCamera, 1);
  EXPECT_EQ(cameraPos, glm::vec3(12.5f, -3.25f, 40.125f)) << "every bit of a float kept";
  EXPECT_EQ(viewScale, 13.3333339f);
  EXPECT_EQ(innerDistance, 0.35f);
  EXPECT_EQ(outerDistance, 12.0f);
  EXPECT_EQ(currentStarStyle(), 3);
  EXPECT_EQ(colorMode, 1);
  EXPECT_EQ(showDistanceMarkers, 1);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(viewMatrix()[c][r], view[c][r], 1e-5f) << c << r;
      // The tolerance is relative to each entry, so an entry that is 0 has to come back as exactly
      // 0.
      EXPECT_NEAR(projectionMatrix()[c][r], projection[c][r], 1e-4f * std::abs(projection[c][r]))
          << c << r;
    }
  EXPECT_NE(text.find("camera free-fly"), std::string::npos) << text;
  // The space after 45 rules out a longer number such as 45.0000013, which converting the stored
  // half angle from radians could give.
  EXPECT_NE(text.find("field-of-view 45 "), std::string::npos) << text;
}

TEST_F(ViewFile, TheTurnAndZoomOfTheFrameAreSavedWithTheCamera) {
  // An orbit camera turned a quarter about y and brought twice as near.
  cameraTurn = static_cast<float>(M_PI / 2);
  cameraZoom = 2.0f;
  const ViewSettings v = currentView();
  // The start-up camera is 3 from the origin on the z axis. The quarter turn carries it onto x,
  // and the zoom of 2 halves the distance to 1.5.
  EXPECT_NEAR(v.position.x, 1.5f, 1e-6f);
  EXPECT_NEAR(v.position.z, 0.0f, 1e-6f);
  resetViewerState();
  applyView(v);
  EXPECT_NEAR(orbitAngle, M_PI / 2, 1e-6) << "the orbit keys go on from there";
  EXPECT_NEAR(orbitRadius, 1.5f, 1e-6f);
}

TEST_F(ViewFile, APersonsFileOfSomeSettingsKeepsTheRestAtTheirStartUpValues) {
  ViewSettings v;
  std::string error;
  ASSERT_TRUE(
      parseView("# mine\n\n  position 0 0 30   # farther\nstar-style 4\n"
                "field-of-view 30\nnear 1\nfar 5000\nunit 10\n",
                &v, &error))
      << error;
  applyView(v);
  EXPECT_EQ(cameraPos, glm::vec3(0, 0, 30));
  EXPECT_EQ(freeCamera, 0);
  EXPECT_EQ(orbitRadius, 30.0f);
  EXPECT_EQ(currentStarStyle(), 4);
  // The file names neither radius, so both keep their defaults even though it sets a unit of 10.
  EXPECT_EQ(innerDistance, 1.0f);
  EXPECT_EQ(outerDistance, 5.0f);
  EXPECT_FLOAT_EQ(halfFieldOfView, static_cast<float>(15.0 * M_PI / 180.0));
  // The projection's near and far planes are those of the file.
  const glm::mat4 p = projectionMatrix();
  // In an OpenGL perspective matrix p[2][2] is -(f+n)/(f-n) and p[3][2] is -2fn/(f-n), which these
  // quotients solve for n and f. For 1 and 5000, p[2][2] is about -1.0004, so f is divided by a
  // tiny difference and needs the wider tolerance.
  const float n = p[3][2] / (p[2][2] - 1.0f), f = p[3][2] / (p[2][2] + 1.0f);
  EXPECT_NEAR(n, 1.0f, 1e-4f);
  EXPECT_NEAR(f, 5000.0f, 1.0f);

  // Backspace goes back to the start-up view, projection and all.
  resetView();
  EXPECT_EQ(halfFieldOfView, 0.39269909f);
  EXPECT_EQ(nearPlane, 0.1f);
  EXPECT_EQ(farPlane, 999.0f);
}

TEST_F(ViewFile, AnythingElseIsRefusedNamingItsLineAndLeavesTheViewAlone) {
  // Errors without a line number concern settings that are valid alone but clash together. An
  // orbit camera at 0 5 0, for example, looks straight down the y axis, parallel to the default
  // 'up'.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"camera sideways\n", "line 1: 'camera' is orbit or free-fly"},
      {"\n#\nposition 1 2\n", "line 3: 'position' takes three numbers"},
      {"position 1 2 3 4\n", "line 1: 'position' takes three numbers"},
      {"up 0 one 0\n", "line 1: 'up' takes three numbers"},
      {"front 0 0 nan\n", "line 1: 'front' takes three numbers"},
      {"target 1 0 0\n", "line 1: the orbit camera's target is the origin, 0 0 0"},
      {"field-of-view 180\n", "line 1: 'field-of-view' takes degrees between 0 and 180"},
      {"near 0\n", "line 1: 'near' takes a length above 0"},
      {"unit -1\n", "line 1: 'unit' takes a length above 0"},
      {"inner-radius -0.5\n", "line 1: 'inner-radius' takes a length of 0 or more"},
      {"star-style 5\n", "line 1: 'star-style' is 1, 2, 3 or 4"},
      {"rings yes\n", "line 1: 'rings' is on or off"},
      {"zoom 2\n", "line 1: unknown setting 'zoom'"},
      {"near 10\nfar 5\n", "'near' must be less than 'far'"},
      {"up 0 0 0\n", "'up' must not be 0 0 0"},
      {"position 0 5 0\n", "the camera looks along 'up'"},
      {"position 0 0 0\n", "the orbit camera looks at the origin, so 'position' must not be it"},
      {"camera free-fly\nfront 0 0 0\n", "'front' must not be 0 0 0"},
  };
  for (const Case& c : cases) {
    ViewSettings v;
    // The valid first line asks for 2, so a parser that stored settings before finding the error
    // would overwrite this 7.
    v.innerRadius = 7.0f;
    std::string error;
    EXPECT_FALSE(parseView(std::string("inner-radius 2\n") + c.text, &v, &error)) << c.text;
    // The line numbers count the line put before each case.
    std::string expected = c.error;
    if (expected.rfind("line ", 0) == 0)
      expected = "line " + std::to_string(std::stoi(expected.substr(5)) + 1) +
                 expected.substr(expected.find(':'));
    EXPECT_EQ(error, expected) << c.text;
    EXPECT_EQ(v.innerRadius, 7.0f) << "unchanged: " << c.text;
  }
}

TEST_F(ViewFile, AFileThatCannotBeReadSaysWhy) {
  ViewSettings v;
  std::string error;
  EXPECT_FALSE(readViewFile("/nonexistent/view.txt", &v, &error));
  EXPECT_EQ(error, "/nonexistent/view.txt: cannot be read (No such file or directory)");
  // On Linux a directory opens for reading and fails only when read, so the reason has to be
  // picked up from that later step too.
  EXPECT_FALSE(readViewFile("/tmp", &v, &error));
  EXPECT_EQ(error, "/tmp: cannot be read (Is a directory)");

  char name[] = "/tmp/astrolume-view-XXXXXX";
  // mkstemp creates the file and replaces the X's in name with its real suffix.
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // The unnamed stream closes at the end of the statement, so the text is on file before it is
  // read.
  std::ofstream(name) << "rings on\nbogus 1\n";
  EXPECT_FALSE(readViewFile(name, &v, &error));
  EXPECT_EQ(error, std::string(name) + ": line 2: unknown setting 'bogus'");
  // Opening for output truncates, so the bogus line is gone.
  std::ofstream(name) << "rings on\n";
  EXPECT_TRUE(readViewFile(name, &v, &error)) << error;
  EXPECT_EQ(v.rings, 1);
  std::remove(name);
}

}  // namespace
