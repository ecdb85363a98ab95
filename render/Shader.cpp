// One GL program from a vertex and a fragment source file, with its build reports
// and the uniform setters used by the drawing code.
#include "render/Shader.h"

#include "render/Gl.h"

#include <glm/gtc/type_ptr.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Turns a pair of GLSL sources into a GL program and feeds its uniforms. The constructor reads
// both files and hands the text to build, which compiles, links and keeps the sources, so that
// withDefines can run build again on an edited copy. A failed step is printed and the work goes
// on, so linked() is how a caller learns the outcome. The setters look a name up in programId but
// write to whichever program is current, so activate() must come first.
constexpr int kInfoLogSize = 1024;  // bytes, NUL included
const char* const kReportSeparator =
    "\n -- --------------------------------------------------- -- ";

// Compiles one stage from a NUL-terminated source and reports a failed compile.
unsigned int compileStage(GLenum kind, const std::string& source, const char* type) {
  const unsigned int shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  checkBuildStatus(shader, type);
  return shader;
}

}  // namespace

Shader::Shader(const char* vertexPath, const char* fragmentPath, bool namePath) {
  std::string vertexSource;
  std::string fragmentSource;
  std::ifstream vertexFile;
  std::ifstream fragmentFile;
  // With these masks a failed open or read throws, so a single catch covers both files.
  vertexFile.exceptions(std::ifstream::failbit | std::ifstream::badbit);
  fragmentFile.exceptions(std::ifstream::failbit | std::ifstream::badbit);
  const char* reading = vertexPath;  // the file a failure names
  try {
    vertexFile.open(vertexPath);
    // Moved ahead of each step that can throw, so the handler names the file in use at that
    // moment.
    reading = fragmentPath;
    fragmentFile.open(fragmentPath);
    std::stringstream vertexText;
    std::stringstream fragmentText;
    reading = vertexPath;
    vertexText << vertexFile.rdbuf();
    reading = fragmentPath;
    fragmentText << fragmentFile.rdbuf();
    vertexFile.close();
    fragmentFile.close();
    // Assigned only once both files were read, so a failure leaves both empty.
    vertexSource = vertexText.str();
    fragmentSource = fragmentText.str();
  } catch (const std::ifstream::failure&) {
    std::fflush(stdout);  // keep order with anything printf has buffered
    std::cout << "ERROR::SHADER::FILE_NOT_SUCCESFULLY_READ";
    if (namePath) std::cout << " " << reading;
    std::cout << std::endl;
  }

  // Also runs after a failed read, with two empty sources, so programId and the build number are
  // set either way.
  build(vertexSource, fragmentSource);
}

Shader Shader::withDefines(const std::string& defines) const {
  const auto defined = [&defines](const std::string& source) {
    // GLSL wants #version ahead of other code, so the defines go in after the first newline. For
    // "#version 330 core\nin vec3 p;" that is index 17: 18 characters stay in front. The defines
    // need their own final newline, or the next source line joins them.
    const std::size_t afterVersion = source.find('\n');
    if (afterVersion == std::string::npos) return source;
    return source.substr(0, afterVersion + 1) + defines + source.substr(afterVersion + 1);
  };
  Shader variant;
  variant.build(defined(vertexSource_), defined(fragmentSource_));
  return variant;
}

bool Shader::linked() const {
  GLint status = 0;
  if (programId != 0) glGetProgramiv(programId, GL_LINK_STATUS, &status);
  return status != 0;
}

void Shader::build(const std::string& vertexSource, const std::string& fragmentSource) {
  // One counter shared by all Shader objects; the first build gets 1, leaving 0 for an object not
  // yet built.
  static unsigned long long builds = 0;
  buildNumber_ = ++builds;
  vertexSource_ = vertexSource;
  fragmentSource_ = fragmentSource;
  const unsigned int vertex = compileStage(GL_VERTEX_SHADER, vertexSource, "VERTEX");
  const unsigned int fragment = compileStage(GL_FRAGMENT_SHADER, fragmentSource, "FRAGMENT");

  programId = glCreateProgram();
  glAttachShader(programId, vertex);
  glAttachShader(programId, fragment);
  glLinkProgram(programId);
  checkBuildStatus(programId, "PROGRAM");

  // The stages are still attached, so GL only marks them and frees them along with the program.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
}

void Shader::activate() { glUseProgram(programId); }

void Shader::setMatrix4(const std::string& name, const glm::mat4& value) {
  // GL_FALSE means no transpose: glm already stores columns first, as GL expects.
  glUniformMatrix4fv(glGetUniformLocation(programId, name.c_str()), 1, GL_FALSE,
                     glm::value_ptr(value));
}

void Shader::setInt(const std::string& name, int value) {
  glUniform1i(glGetUniformLocation(programId, name.c_str()), value);
}

void Shader::setFloat(const std::string& name, float value) {
  glUniform1f(glGetUniformLocation(programId, name.c_str()), value);
}

void Shader::setVector3(const std::string& name, const glm::vec3& value) {
  glUniform3fv(glGetUniformLocation(programId, name.c_str()), 1, glm::value_ptr(value));
}

void checkBuildStatus(unsigned int object, const std::string& type) {
  // Programs and stages have separate GL queries; any type other than "PROGRAM" is treated as a
  // stage.
  const bool isProgram = type == "PROGRAM";
  int status = 0;
  if (isProgram) {
    glGetProgramiv(object, GL_LINK_STATUS, &status);
  } else {
    glGetShaderiv(object, GL_COMPILE_STATUS, &status);
  }
  if (status != 0) return;

  // Zeroed so that it prints as an empty string if GL writes no log; a longer log is cut to 1023
  // characters.
  char infoLog[kInfoLogSize] = {};
  if (isProgram) {
    glGetProgramInfoLog(object, kInfoLogSize, nullptr, infoLog);
  } else {
    glGetShaderInfoLog(object, kInfoLogSize, nullptr, infoLog);
  }
  std::fflush(stdout);
  std::cout << (isProgram ? "ERROR::PROGRAM_LINKING_ERROR of type: "
                          : "ERROR::SHADER_COMPILATION_ERROR of type: ")
            << type << "\n"
            << infoLog << kReportSeparator << std::endl;
}
