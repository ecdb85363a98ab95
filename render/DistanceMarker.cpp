// PLACEHOLDER: replaced by the module's real implementation.
#include "render/DistanceMarker.h"
std::array<glm::vec3, kRingVertices> buildRing(float) { return {}; }
void drawDistanceMarker(Shader&, float, const glm::vec3&) {}
