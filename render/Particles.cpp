// PLACEHOLDER: replaced by the module's real implementation.
#include "render/Particles.h"
const std::array<glm::vec3, 1> pointMesh = {};
const std::array<glm::vec3, 91> starMesh = {};
void drawParticles(Shader&) {}
