// Writing, reading and applying the view file. One setting a line, "name values", '#'
// to the end of a line is a comment; numbers keep every bit of a float.
#include "app/ViewFile.h"

#include "app/Commands.h"
#include "app/ViewerCamera.h"
#include "app/ViewerState.h"
#include "data/RunFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

// Carries a view between the viewer's globals and a text file through ViewSettings. Saving runs
// currentView, formatView and one write; loading runs readViewFile, which hands the whole text to
// parseView, and applyView then sets the globals as a separate step. The checks in parseView are
// what let applyView divide by the unit and by the length of front. ViewSettings holds lengths of
// the run and degrees, while the globals hold near and far in view units and half the field of
// view in radians.
constexpr double kDegreesPerRadian = 180.0 / M_PI;

// Nine significant digits tell any two floats apart: 0.1f is written as 0.100000001 and reads back
// as the same float.
std::string number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

std::string vector3(const glm::vec3& v) {
  return number(v.x) + " " + number(v.y) + " " + number(v.z);
}

// Numbers of one setting: exactly `count` finite values after the name.
bool numbers(std::istringstream& words, int count, float* values) {
  for (int i = 0; i < count; ++i) {
    std::string word;
    if (!(words >> word)) return false;
    errno = 0;
    char* end = nullptr;
    const double read = std::strtod(word.c_str(), &end);
    // Refuses a word with no number at its start, one with something left over such as "1.5x", one
    // out of a double's range, and the "nan" and "inf" that strtod accepts.
    if (*end != '\0' || end == word.c_str() || errno != 0 || !std::isfinite(read)) return false;
    values[i] = static_cast<float>(read);
    // A value such as 1e39 fits a double but not a float, so the narrowed value is tested again.
    if (!std::isfinite(values[i])) return false;
  }
  std::string extra;
  return !(words >> extra);
}

// One word out of `choices` (index into them), and nothing after it.
int oneOf(std::istringstream& words, const std::vector<std::string>& choices) {
  std::string word, extra;
  if (!(words >> word) || (words >> extra)) return -1;
  for (size_t i = 0; i < choices.size(); ++i)
    if (word == choices[i]) return static_cast<int>(i);
  return -1;
}

float length(const glm::vec3& v) { return std::sqrt(glm::dot(v, v)); }

// What is wrong with the view as a whole, or "".
std::string viewProblem(const ViewSettings& v) {
  // Tested before the cross product below, which a zero 'up' would also make 0 under a misleading
  // message. Squares of tiny components underflow, so 1e-30 0 0 counts as zero too.
  if (length(v.up) == 0.0f) return "'up' must not be 0 0 0";
  // The orbit camera looks from its position to the origin: at 0 0 5 it looks along 0 0 -5,
  // whatever front holds.
  const glm::vec3 sight = v.freeCamera == 1 ? v.front : -v.position;
  if (v.freeCamera == 1 && length(v.front) == 0.0f) return "'front' must not be 0 0 0";
  if (v.freeCamera == 0 && length(v.position) == 0.0f)
    return "the orbit camera looks at the origin, so 'position' must not be it";
  // The cross product is 0 for parallel and opposite directions alike: an orbit camera at 0 3 0
  // with up 0 1 0 is refused.
  if (length(glm::cross(sight, v.up)) == 0.0f) return "the camera looks along 'up'";
  if (!(v.nearPlane < v.farPlane)) return "'near' must be less than 'far'";
  return "";
}

}  // namespace

ViewSettings currentView() {
  ViewSettings v;
  v.freeCamera = freeCamera;
  // The position saved already has the frame's turn and zoom in it, which is why applyView sets
  // those two back to neutral.
  const Camera shown = movedCamera(viewerCamera(), cameraTurn, cameraZoom);
  v.position = shown.position;
  v.front = shown.front;
  v.up = cameraUp;
  v.fieldOfView =
      static_cast<float>(2.0 * static_cast<double>(halfFieldOfView) * kDegreesPerRadian);
  // Near and far are kept in view units; times viewScale they become lengths of the run, and
  // applyView divides them again.
  v.nearPlane = nearPlane * viewScale;
  v.farPlane = farPlane * viewScale;
  v.unit = viewScale;
  v.innerRadius = innerDistance;
  v.outerRadius = outerDistance;
  v.starStyle = currentStarStyle();
  v.colourByDistance = colorMode;
  v.rings = showDistanceMarkers;
  return v;
}

std::string formatView(const ViewSettings& v) {
  char fov[32];
  // Six digits round off the error of the way through radians, so 45 degrees is written as 45.
  std::snprintf(fov, sizeof fov, "%.6g", static_cast<double>(v.fieldOfView));
  std::string text =
      "# Astrolume view, saved with key K; start from it with --view FILE.\n"
      "# Lengths are in the run's units, angles in degrees. A setting left out keeps its\n"
      "# start-up value.\n";
  text += std::string("camera ") + (v.freeCamera == 1 ? "free-fly" : "orbit") +
          "    # orbit (looks at the origin) or free-fly\n";
  text += "position " + vector3(v.position) + "\n";
  // An orbit camera has no use for front, so it gets a target line instead, which parseView checks
  // but does not store.
  if (v.freeCamera == 1)
    text += "front " + vector3(v.front) + "    # the direction looked in\n";
  else
    text += "target 0 0 0    # the orbit camera always looks at the origin\n";
  text += "up " + vector3(v.up) + "\n";
  text += std::string("field-of-view ") + fov + "    # vertical\n";
  text += "near " + number(v.nearPlane) + "\n";
  text += "far " + number(v.farPlane) + "\n";
  text += "unit " + number(v.unit) +
          "    # camera speed and star size: the arrow keys' steps and the sprites follow it (Z)\n";
  text += "inner-radius " + number(v.innerRadius) + "    # census radii\n";
  text += "outer-radius " + number(v.outerRadius) + "\n";
  text += "star-style " + std::to_string(v.starStyle) +
          "    # 1 soft points, 2, 3, 4 stars of three sizes\n";
  text += std::string("colour-by-distance ") + (v.colourByDistance == 1 ? "on" : "off") + "\n";
  text += std::string("rings ") + (v.rings == 1 ? "on" : "off") + "\n";
  return text;
}

bool parseView(const std::string& text, ViewSettings* view, std::string* error) {
  // Settings go into a copy that replaces *view only after the last check. A setting given twice
  // keeps its later value.
  ViewSettings v = *view;
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  const auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++lineNumber;
    const size_t comment = line.find('#');
    // Cut before the words are split, or a trailing comment would count as extra words and fail
    // the setting.
    if (comment != std::string::npos) line.erase(comment);
    std::istringstream words(line);
    std::string name;
    if (!(words >> name)) continue;  // blank or comment
    float values[3];
    int choice = 0;
    if (name == "camera") {
      // The index is the value stored, so the order of the list matters: orbit is 0, free-fly is
      // 1.
      if ((choice = oneOf(words, {"orbit", "free-fly"})) < 0)
        return fail("'camera' is orbit or free-fly");
      v.freeCamera = choice;
    } else if (name == "position" || name == "front" || name == "up" || name == "target") {
      if (!numbers(words, 3, values)) return fail("'" + name + "' takes three numbers");
      const glm::vec3 given(values[0], values[1], values[2]);
      if (name == "target") {
        if (given != glm::vec3(0.0f)) return fail("the orbit camera's target is the origin, 0 0 0");
      } else {
        (name == "position" ? v.position : name == "front" ? v.front : v.up) = given;
      }
    } else if (name == "field-of-view") {
      if (!numbers(words, 1, values) || !(values[0] > 0.0f && values[0] < 180.0f))
        return fail("'field-of-view' takes degrees between 0 and 180");
      v.fieldOfView = values[0];
    } else if (name == "near" || name == "far" || name == "unit") {
      // Unit must be above 0 because applyView divides near and far by it.
      if (!numbers(words, 1, values) || !(values[0] > 0.0f))
        return fail("'" + name + "' takes a length above 0");
      (name == "near" ? v.nearPlane : name == "far" ? v.farPlane : v.unit) = values[0];
    } else if (name == "inner-radius" || name == "outer-radius") {
      if (!numbers(words, 1, values) || values[0] < 0.0f)
        return fail("'" + name + "' takes a length of 0 or more");
      (name == "inner-radius" ? v.innerRadius : v.outerRadius) = values[0];
    } else if (name == "star-style") {
      if ((choice = oneOf(words, {"1", "2", "3", "4"})) < 0)
        return fail("'star-style' is 1, 2, 3 or 4");
      // Indices 0 to 3 become styles 1 to 4.
      v.starStyle = choice + 1;
    } else if (name == "colour-by-distance" || name == "rings") {
      if ((choice = oneOf(words, {"off", "on"})) < 0) return fail("'" + name + "' is on or off");
      (name == "rings" ? v.rings : v.colourByDistance) = choice;
    } else {
      return fail("unknown setting '" + name + "'");
    }
  }
  // Checked only after the last line, since settings may come in any order and combine with those
  // kept from *view: a 'near' above the old 'far' is fine if a later line raises 'far'.
  const std::string problem = viewProblem(v);
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  *view = v;
  return true;
}

bool readViewFile(const std::string& path, ViewSettings* view, std::string* error) {
  std::string text;
  // Opened as a data file is: a FIFO would wait for a writer for ever, a device such as
  // /dev/zero would be read until memory ran out.
  const int fd = openDataFile(path.c_str());
  // Taken at once, before another call can change errno.
  int why = fd < 0 ? errno : 0;
  if (why == ENODEV) {
    *error = path + ": not a regular file";
    return false;
  }
  char block[4096];
  for (ssize_t got = 0; fd >= 0 && why == 0;) {
    got = read(fd, block, sizeof block);
    // A read interrupted by a signal is tried again; 0 bytes is the end of the file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) why = errno;
    if (got <= 0) break;
    text.append(block, static_cast<size_t>(got));
  }
  if (fd >= 0) close(fd);
  if (why != 0) {
    *error = path + ": cannot be read (" + std::strerror(why) + ")";
    return false;
  }
  std::string problem;
  if (!parseView(text, view, &problem)) {
    *error = path + ": " + problem;
    return false;
  }
  return true;
}

void applyView(const ViewSettings& v) {
  freeCamera = v.freeCamera;
  cameraPos = v.position;
  cameraUp = v.up;
  // Left as they were, the turn and zoom would be applied on top of a position that already
  // includes them.
  cameraTurn = 0.0f;
  cameraZoom = 1.0f;
  // The orbit keys turn about y from the angle and radius of the position.
  orbitAngle = static_cast<float>(std::atan2(static_cast<double>(v.position.x), v.position.z));
  // Distance from the y axis, without the height: position 3 2 4 gives radius 5 and an angle of
  // atan2(3, 4), about 0.64 radians from +z towards +x.
  orbitRadius = static_cast<float>(std::hypot(static_cast<double>(v.position.x), v.position.z));
  if (v.freeCamera == 1) {
    // asin below needs a front of length 1. The view must have passed parseView, which refuses a
    // zero front for this camera.
    cameraFront = v.front / length(v.front);
    // Mouse look goes on from the direction looked in.
    pitch = static_cast<float>(std::asin(static_cast<double>(cameraFront.y)) * kDegreesPerRadian);
    // Measured from +x towards +z: front 0 0 -1 gives yaw -90 and pitch 0.
    yaw = static_cast<float>(std::atan2(static_cast<double>(cameraFront.z), cameraFront.x) *
                             kDegreesPerRadian);
  }
  halfFieldOfView =
      static_cast<float>(static_cast<double>(v.fieldOfView) / 2.0 / kDegreesPerRadian);
  viewScale = v.unit;
  // With near 20 and unit 10 the global holds 2.
  nearPlane = v.nearPlane / v.unit;
  farPlane = v.farPlane / v.unit;
  innerDistance = v.innerRadius;
  outerDistance = v.outerRadius;
  setStarStyle(v.starStyle);
  colorMode = v.colourByDistance;
  showDistanceMarkers = v.rings;
}

void saveViewToWorkingFolder() {
  const std::string text = formatView(currentView());
  std::FILE* file = std::fopen(kViewFileName, "w");
  bool saved = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int why = errno;
  // fclose writes out what is still buffered, so a full disk may show only here.
  if (file != nullptr && std::fclose(file) != 0) saved = false;
  if (saved)
    std::printf("View saved to %s\n", kViewFileName);
  else
    std::printf("Cannot save the view to %s: %s\n", kViewFileName, std::strerror(why));
  std::fflush(stdout);
}
