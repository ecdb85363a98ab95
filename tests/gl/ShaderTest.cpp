// Shader programs built from files: what each failure prints, and the uniform setters.
#include "render/Shader.h"

#include "support/CaptureStdout.h"
#include "support/GlContext.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <glm/gtc/type_ptr.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// Builds shader programs from files written to a temporary folder, captures what each build
// prints, and compares that with text assembled here. Expected compile logs come from the same
// driver: the same source is compiled a second time on its own, its log is wrapped in a stage
// report, and the result must match the start of the capture. Link logs are matched by pattern
// instead. Program names are carried out of the capture so that link status and uniforms can be
// queried afterwards. The GL calls need a current context, which the fixture's set-up obtains
// before a test body runs.
const std::string kSeparator = "\n -- --------------------------------------------------- -- \n";
// Expected once at the head of the output, even when both files are missing, and without the
// separator that closes a stage report.
const std::string kReadError = "ERROR::SHADER::FILE_NOT_SUCCESFULLY_READ\n";

// Has one uniform for each setter: mat4, float, int and vec3. All four feed an output, because a
// linker may drop an unused uniform and its location would then be -1.
const char* const kVertexSource = R"(#version 330 core
layout (location = 0) in vec3 aPos;
uniform mat4 m;
uniform float f;
uniform int i;
uniform vec3 v;
out vec3 colour;
void main() {
    gl_Position = m * vec4(aPos * f, 1.0);
    colour = v * float(i);
}
)";
// Reads colour, which keeps v and i in use across the link.
const char* const kFragmentSource = R"(#version 330 core
in vec3 colour;
out vec4 fragColour;
void main() { fragColour = vec4(colour, 1.0); }
)";
// The undeclared name is the sole error, so this stage fails at compile time while the vertex
// stage beside it can still succeed.
const char* const kBrokenFragmentSource = R"(#version 330 core
out vec4 fragColour;
void main() { fragColour = vec4(undeclaredThing, 1.0); }
)";

// The type is echoed exactly as given, which lets the tests pass spellings such as "program". The
// log goes in unaltered, and the separator brings its own leading newline.
std::string stageReport(const std::string& type, const std::string& log) {
  return "ERROR::SHADER_COMPILATION_ERROR of type: " + type + "\n" + log + kSeparator;
}

// The driver's full info log of a freshly compiled stage, for comparison.
std::string compileLog(GLenum kind, const std::string& source) {
  const GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  // Stays 0 if there is no log. The buffer below then still gets one null character, so reading it
  // as a C string gives an empty log.
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  // The log belongs to the shader object, so it has to be fetched before this call.
  glDeleteShader(shader);
  // GL counts the terminating null in the length: a log of "error" reports 6. Cutting at the first
  // null gives 5 characters, without which the comparison with printed text would fail on the
  // extra null.
  log.resize(std::char_traits<char>::length(log.c_str()));
  return log;
}

class ShaderBuild : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test issues GL calls without a
  // window or writes files without a folder.
  void SetUp() override {
    ASSERT_NE(glTestWindow(), nullptr);
    ASSERT_TRUE(temp_.made());
    folder_ = temp_.path();
  }

  std::string file(const std::string& name, const std::string& text) const {
    const fs::path path = folder_ / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed to a build. Writing the same name again replaces the old
    // text.
    std::ofstream(path) << text;
    return path.string();
  }
  // Only forms the path. The file is absent as long as no test passes the same name to file().
  std::string missing(const std::string& name) const { return (folder_ / name).string(); }

  // Builds a program and returns what the build printed.
  static std::string build(const std::string& vertexPath, const std::string& fragmentPath,
                           GLuint* program = nullptr) {
    // The Shader goes out of scope inside the capture, yet callers go on to query its program, so
    // they count on the GL object outliving the C++ one.
    return captureStdout([&] {
      Shader shader(vertexPath.c_str(), fragmentPath.c_str());
      if (program != nullptr) *program = shader.programId;
    });
  }

  static GLint linkStatus(GLuint program) {
    // Starts as GL_FALSE, so a query that fails on an invalid name reads as not linked.
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status;
  }

  TempFolder temp_{"shader"};
  fs::path folder_;
};

TEST_F(ShaderBuild, ValidFilesPrintNothingAndLink) {
  GLuint program = 0;
  EXPECT_EQ(build(file("a.vs", kVertexSource), file("a.fs", kFragmentSource), &program), "");
  EXPECT_TRUE(glIsProgram(program));
  EXPECT_EQ(linkStatus(program), GL_TRUE);
}

TEST_F(ShaderBuild, ViewerShaderPairsBuildSilently) {
  // These are the shaders in the source tree, not copies, so an edit that breaks one of them fails
  // here.
  const fs::path shaders = fs::path(ASTROLUME_SOURCE_DIR) / "shaders";
  for (const char* pair : {"instancing", "circle"}) {
    SCOPED_TRACE(pair);
    GLuint program = 0;
    EXPECT_EQ(build((shaders / (std::string(pair) + ".vs")).string(),
                    (shaders / (std::string(pair) + ".fs")).string(), &program),
              "");
    EXPECT_EQ(linkStatus(program), GL_TRUE);
  }
}

TEST_F(ShaderBuild, FailedCompileReportsTheStageThenTheLink) {
  GLuint program = 0;
  const std::string printed =
      build(file("a.vs", kVertexSource), file("bad.fs", kBrokenFragmentSource), &program);
  const std::string log = compileLog(GL_FRAGMENT_SHADER, kBrokenFragmentSource);
  // With an empty log the head would hold only fixed text, and the comparison would say nothing
  // about the log being passed on.
  ASSERT_FALSE(log.empty());
  const std::string head = stageReport("FRAGMENT", log);
  // Fatal on purpose: substr(head.size()) below throws if the output is shorter than the head. A
  // report for the valid vertex stage would also fail here, since the fragment report must come
  // first.
  ASSERT_EQ(printed.substr(0, head.size()), head);
  // The link log's wording is the driver's own, so only its frame is fixed. MatchesRegex must
  // match the whole remainder, which rules out further text after the closing separator.
  EXPECT_THAT(printed.substr(head.size()),
              ::testing::MatchesRegex("ERROR::PROGRAM_LINKING_ERROR of type: PROGRAM\n"
                                      ".*\n -- -+ -- \n"));
  // The pattern accepts a run of dashes of whatever length; this pins the exact separator.
  EXPECT_EQ(printed.substr(printed.size() - kSeparator.size()), kSeparator);
  // The unlinked program is kept.
  EXPECT_TRUE(glIsProgram(program));
  EXPECT_EQ(linkStatus(program), GL_FALSE);
}

// Whichever file is missing, neither source is used: both stages compile empty text.
TEST_F(ShaderBuild, MissingFileReportsTheReadThenEveryStage) {
  // Taken once, before the loop, because the expected logs are the same in all three cases.
  const std::string emptyVertexLog = compileLog(GL_VERTEX_SHADER, "");
  const std::string emptyFragmentLog = compileLog(GL_FRAGMENT_SHADER, "");
  struct Case {
    const char* name;
    bool vertexThere, fragmentThere;
  };
  for (const Case& c : {Case{"vertex missing", false, true}, Case{"fragment missing", true, false},
                        Case{"both missing", false, false}}) {
    SCOPED_TRACE(c.name);
    const std::string vertex = c.vertexThere ? file("v.vs", kVertexSource) : missing("none.vs");
    const std::string fragment =
        c.fragmentThere ? file("f.fs", kFragmentSource) : missing("none.fs");
    const std::string printed = build(vertex, fragment);
    // One read error, then vertex, then fragment. With only the vertex file missing, the fragment
    // report is still expected, with the log of an empty source rather than silence.
    const std::string expectedHead = kReadError + stageReport("VERTEX", emptyVertexLog) +
                                     stageReport("FRAGMENT", emptyFragmentLog);
    ASSERT_EQ(printed.substr(0, expectedHead.size()), expectedHead);
    EXPECT_THAT(printed.substr(expectedHead.size()),
                ::testing::MatchesRegex("ERROR::PROGRAM_LINKING_ERROR of type: PROGRAM\n"
                                        ".*\n -- -+ -- \n"));
  }
}

TEST_F(ShaderBuild, EmptyFileIsReadButFailsToCompile) {
  const std::string printed = build(file("a.vs", kVertexSource), file("empty.fs", ""));
  const std::string head = stageReport("FRAGMENT", compileLog(GL_FRAGMENT_SHADER, ""));
  // An empty file opens and reads normally, so the read error must not appear; the failure shows
  // up only when the empty source is compiled.
  EXPECT_EQ(printed.find(kReadError), std::string::npos);
  ASSERT_EQ(printed.substr(0, head.size()), head);
  // Finding the link report exactly at head.size() shows that nothing, such as a vertex report,
  // was printed in between.
  EXPECT_EQ(printed.find("ERROR::PROGRAM_LINKING_ERROR of type: PROGRAM\n"), head.size());
}

TEST_F(ShaderBuild, LongInfoLogIsCutTo1023Characters) {
  std::string source = "#version 330 core\nout vec4 fragColour;\nvoid main() {\n";
  // Eighty different undeclared names make the log long. Repeating one name might not, as a
  // compiler may report it just once.
  for (int i = 0; i < 80; ++i)
    source += "  fragColour = vec4(missingName" + std::to_string(i) + ");\n";
  source += "}\n";
  const std::string fullLog = compileLog(GL_FRAGMENT_SHADER, source);
  // Guards the premise: a log of 1023 characters or fewer would pass below without being cut.
  ASSERT_GT(fullLog.size(), 1023u);
  const std::string printed = build(file("a.vs", kVertexSource), file("long.fs", source));
  // The separator must follow straight after character 1023, so a cut one character earlier or
  // later fails as well.
  EXPECT_EQ(printed.substr(0, stageReport("FRAGMENT", fullLog.substr(0, 1023)).size()),
            stageReport("FRAGMENT", fullLog.substr(0, 1023)));
}

TEST_F(ShaderBuild, OnlyTheExactTypeProgramQueriesTheLink) {
  const GLuint broken = glCreateShader(GL_FRAGMENT_SHADER);
  const char* text = kBrokenFragmentSource;
  glShaderSource(broken, 1, &text, nullptr);
  glCompileShader(broken);
  // Comes from a second compile of the same text, leaving the broken object itself to be read by
  // checkBuildStatus.
  const std::string log = compileLog(GL_FRAGMENT_SHADER, kBrokenFragmentSource);

  // Attaching a stage that did not compile guarantees a failed link, which gives the "PROGRAM"
  // branch something to report.
  const GLuint unlinked = glCreateProgram();
  glAttachShader(unlinked, broken);
  glLinkProgram(unlinked);

  GLuint good = 0;
  build(file("a.vs", kVertexSource), file("a.fs", kFragmentSource), &good);

  struct Case {
    GLuint object;
    const char* type;
    std::string expected;
  };
  // The string alone picks the query. "program" and "Program" take the shader path, and "VERTEX"
  // is printed as given although the object is a fragment shader. The linked program prints
  // nothing.
  const Case cases[] = {
      {broken, "program", stageReport("program", log)},
      {broken, "Program", stageReport("Program", log)},
      {broken, "VERTEX", stageReport("VERTEX", log)},
      {good, "PROGRAM", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(captureStdout([&] { checkBuildStatus(c.object, c.type); }), c.expected);
  }
  const std::string linkPrinted = captureStdout([&] { checkBuildStatus(unlinked, "PROGRAM"); });
  EXPECT_THAT(linkPrinted,
              ::testing::StartsWith("ERROR::PROGRAM_LINKING_ERROR of type: PROGRAM\n"));
  EXPECT_THAT(linkPrinted, ::testing::EndsWith(kSeparator));
  // Deleting the program detaches the shader, so the next call can free it at once instead of only
  // marking it for deletion.
  glDeleteProgram(unlinked);
  glDeleteShader(broken);
}

// withDefines builds the same sources again with the lines after each stage's #version:
// both stages see them, the program it came from is left as it was, and each build is
// told apart from the others.
TEST_F(ShaderBuild, WithDefinesRebuildsBothStagesWithTheLinesAfterTheVersion) {
  // Without EXTRA the name is a constant, so the shader compiles either way, but only the defined
  // variant exposes it as a uniform.
  const char* const vertex = R"(#version 330 core
layout (location = 0) in vec3 aPos;
#ifdef EXTRA
uniform float vertexExtra;
#else
const float vertexExtra = 1.0;
#endif
void main() { gl_Position = vec4(aPos * vertexExtra, 1.0); }
)";
  // Uses a different name from the vertex stage. Stages of a linked program share their uniforms,
  // so a common name could not show which stage had received the define.
  const char* const fragment = R"(#version 330 core
out vec4 fragColour;
#ifdef EXTRA
uniform float fragmentExtra;
#else
const float fragmentExtra = 1.0;
#endif
void main() { fragColour = vec4(fragmentExtra); }
)";
  const std::string vertexPath = file("d.vs", vertex);
  const std::string fragmentPath = file("d.fs", fragment);
  std::unique_ptr<Shader> base, variant, again;
  // One capture spans all three builds, so an empty result means that the rebuilds were silent
  // too. The base comes first because the other two are made from it.
  ASSERT_EQ(captureStdout([&] {
              base = std::make_unique<Shader>(vertexPath.c_str(), fragmentPath.c_str());
              variant = std::make_unique<Shader>(base->withDefines("#define EXTRA 1\n"));
              again = std::make_unique<Shader>(base->withDefines(""));
            }),
            "");
  struct Build {
    const char* name;
    const Shader& shader;
    bool sees;  // the uniforms that only EXTRA declares
  };
  const Build builds[] = {
      {"base", *base, false}, {"EXTRA", *variant, true}, {"none", *again, false}};
  for (const Build& b : builds) {
    SCOPED_TRACE(b.name);
    EXPECT_TRUE(b.shader.linked());
    // A name that is not an active uniform has location -1, so "location >= 0" tells whether the
    // define reached that stage.
    for (const char* uniform : {"vertexExtra", "fragmentExtra"})
      EXPECT_EQ(glGetUniformLocation(b.shader.programId, uniform) >= 0, b.sees) << uniform;
  }
  EXPECT_NE(variant->programId, base->programId);
  EXPECT_NE(again->programId, variant->programId);
  EXPECT_NE(variant->buildNumber(), base->buildNumber());
  EXPECT_NE(again->buildNumber(), variant->buildNumber());
  EXPECT_EQ(Shader(*base).buildNumber(), base->buildNumber()) << "a copy is the same build";

  // A program whose files could not be read is not linked, and neither is its rebuild.
  std::unique_ptr<Shader> unread;
  // The captured text is dropped: the capture only keeps the expected errors out of the test's
  // output.
  captureStdout([&] {
    unread = std::make_unique<Shader>(missing("none.vs").c_str(), fragmentPath.c_str());
    EXPECT_FALSE(unread->linked());
    EXPECT_FALSE(unread->withDefines("#define EXTRA 1\n").linked());
  });
  for (const Shader* s : {base.get(), variant.get(), again.get(), unread.get()})
    glDeleteProgram(s->programId);
}

TEST_F(ShaderBuild, SettersReachTheirUniformsAndIgnoreUnknownNames) {
  const std::string vertex = file("a.vs", kVertexSource);
  const std::string fragment = file("a.fs", kFragmentSource);
  std::unique_ptr<Shader> built;
  ASSERT_EQ(
      captureStdout([&] { built = std::make_unique<Shader>(vertex.c_str(), fragment.c_str()); }),
      "");
  Shader& shader = *built;
  // The glUniform calls act on the current program, so it has to be activated before the setters
  // run.
  shader.activate();
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(static_cast<GLuint>(current), shader.programId);

  glm::mat4 matrix(1.0f);
  // Sixteen different values expose a transposed or shifted upload. glm stores columns first, so
  // index 4 is column 1, row 0, and holds 5.
  for (int k = 0; k < 16; ++k) glm::value_ptr(matrix)[k] = static_cast<float>(k + 1);
  // Clears errors left by earlier calls, so the check after the setters speaks for the setters
  // alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  const std::string printed = captureStdout([&] {
    shader.setMatrix4("m", matrix);
    shader.setFloat("f", 2.5f);
    shader.setInt("i", -7);
    shader.setVector3("v", glm::vec3(0.25f, 0.5f, 0.75f));
    // GL gives an unknown name the location -1, and a uniform call on -1 is ignored without
    // raising an error.
    shader.setMatrix4("noSuchMatrix", matrix);
    shader.setFloat("noSuchFloat", 1.0f);
    shader.setInt("noSuchInt", 1);
    shader.setVector3("noSuchVector", glm::vec3(1.0f));
  });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Values are read back from the program itself. They are small integers or binary fractions such
  // as 0.75, which a float holds exactly, so plain equality is enough.
  const GLuint p = shader.programId;
  float m[16];
  glGetUniformfv(p, glGetUniformLocation(p, "m"), m);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(m[k], static_cast<float>(k + 1)) << "element " << k;
  float f = 0;
  glGetUniformfv(p, glGetUniformLocation(p, "f"), &f);
  EXPECT_EQ(f, 2.5f);
  GLint i = 0;
  glGetUniformiv(p, glGetUniformLocation(p, "i"), &i);
  EXPECT_EQ(i, -7);
  float v[3];
  glGetUniformfv(p, glGetUniformLocation(p, "v"), v);
  EXPECT_EQ(glm::vec3(v[0], v[1], v[2]), glm::vec3(0.25f, 0.5f, 0.75f));
  glUseProgram(0);
}

}  // namespace
