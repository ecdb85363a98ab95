// One linked GL program built from a vertex and a fragment source file.
#pragma once

#include <glm/glm.hpp>

#include <string>

class Shader {
 public:
  unsigned int programId = 0;  // GL program name; kept even when the build failed

  // Reads both files, compiles and links; every failure is printed, nothing thrown. A file
  // that cannot be read is named in its message when namePath is set.
  Shader(const char* vertexPath, const char* fragmentPath, bool namePath = false);

  // The same sources built again with `defines` (whole #define lines) after each
  // stage's first line, its #version: a program specialised at compile time.
  Shader withDefines(const std::string& defines) const;
  bool linked() const;
  // Tells builds apart where GL may give a new program the name of a deleted one.
  unsigned long long buildNumber() const { return buildNumber_; }

  void activate();
  // Setters act on the current program; a name the program lacks is ignored.
  void setMatrix4(const std::string& name, const glm::mat4& value);
  void setInt(const std::string& name, int value);
  void setFloat(const std::string& name, float value);
  void setVector3(const std::string& name, const glm::vec3& value);

 private:
  Shader() = default;
  void build(const std::string& vertexSource, const std::string& fragmentSource);

  std::string vertexSource_, fragmentSource_;  // as read, kept for withDefines
  unsigned long long buildNumber_ = 0;
};

// Prints the build report of a shader stage ("VERTEX", "FRAGMENT") or of the
// program ("PROGRAM") when its compile or link status is zero.
void checkBuildStatus(unsigned int object, const std::string& type);
