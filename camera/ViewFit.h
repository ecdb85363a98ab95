// Fitting the camera to the cloud of the current snapshot (key Z) and going back to
// the start-up view (key Backspace), for runs whose positions are not of unit scale.
#pragma once

#include "camera/Camera.h"

// Share of the particles that a fitted view shows: the rest, farthest out, may fall
// outside it.
constexpr double kFitShare = 0.95;

// The camera distance from the origin at which a sphere about the origin holding
// kFitShare of the first `rows` positions (x, y, z each) just fits the view of the
// given aspect ratio and vertical half-angle (radians; that of the start-up projection
// unless given). Rows that are not finite are left out; 0 when no sphere of positive
// radius holds them.
float fitDistance(const float* positions, int rows, float aspect,
                  double halfFieldOfView = 0.39269909);

// Puts the camera at `distance` from the origin, keeping its direction: in orbit mode
// on the ray from the origin through the camera, in free-fly mode on the line of sight
// through the origin. The orbit radius follows, and the view's unit (near and far
// planes, fixed steps) becomes distance / 3, so that the fitted view looks at the
// cloud as the start-up view looks at a cloud of unit size.
void placeCamera(Camera& camera, float distance);

// The camera of start-up: position, direction, orbit and view unit. The camera mode
// and the up vector stay as they are.
void resetCamera(Camera& camera);
