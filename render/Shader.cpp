// PLACEHOLDER: replaced by the module's real implementation.
#include "render/Shader.h"
Shader::Shader(const char*, const char*) {}
void Shader::activate() {}
void Shader::setMatrix4(const std::string&, const glm::mat4&) {}
void Shader::setInt(const std::string&, int) {}
void Shader::setFloat(const std::string&, float) {}
void Shader::setVector3(const std::string&, const glm::vec3&) {}
void checkBuildStatus(unsigned int, const std::string&) {}
