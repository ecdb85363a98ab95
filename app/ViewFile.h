// The view file: the camera, the projection, the view's unit, the census radii and the
// star style as a small text file a person can read and edit. Key K writes it to
// astrolume-view.txt in the working folder; --view FILE starts from one.
#pragma once

#include <glm/glm.hpp>

#include <string>

constexpr const char* kViewFileName = "astrolume-view.txt";

struct ViewSettings {
  int freeCamera = 0;                       // 0 orbit (looks at the origin), 1 free-fly
  glm::vec3 position = {0.0f, 0.0f, 3.0f};  // camera position
  glm::vec3 front = {0.0f, 0.0f, -1.0f};    // free-fly: the direction looked in
  glm::vec3 up = {0.0f, 1.0f, 0.0f};        // the screen's up
  float fieldOfView = 45.0f;                // vertical, degrees
  float nearPlane = 0.1f;                   // lengths of the run
  float farPlane = 999.0f;
  float unit = 1.0f;  // the view's unit: the arrow keys' steps and the star sizes (key Z)
  float innerRadius = 1.0f;
  float outerRadius = 5.0f;
  int starStyle = 1;  // keys 1 to 4
  int colourByDistance = 0;
  int rings = 0;
};

// The view on screen now (with the turn and zoom of the frame).
ViewSettings currentView();

// The file's text for a view.
std::string formatView(const ViewSettings& view);

// Reads a view file's text over *view: the settings it gives replace those of *view,
// the others stay. False with *error set ("line N: what is wrong") on anything it does
// not understand; *view is then unchanged.
bool parseView(const std::string& text, ViewSettings* view, std::string* error);

// The whole file: false with *error set ("FILE: why" or "FILE:N: what") when it cannot
// be read or parsed.
bool readViewFile(const std::string& path, ViewSettings* view, std::string* error);

// Makes the view the current one: camera, projection, unit, radii and star style.
void applyView(const ViewSettings& view);

// Key K: writes the current view to astrolume-view.txt and says so on standard output.
void saveViewToWorkingFolder();
