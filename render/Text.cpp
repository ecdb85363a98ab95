// PLACEHOLDER: replaced by the module's real implementation.
#include "render/Text.h"
void buildGlyphCache(Shader&) {}
void renderText(Shader&, std::string, float, float, float, const glm::vec3&) {}
