// Off-screen frames: a multisampled framebuffer drawn into and a single-sampled one the
// samples are resolved into, since a multisampled buffer cannot be read back directly.
#include "render/Offscreen.h"

#include "render/Gl.h"

namespace {

// With 0 samples the plain storage call is used. A failed allocation is not noticed here: it stays
// in GL's error state until makeOffscreenTarget asks for it. The new buffer is left bound.
GLuint renderbuffer(GLenum format, int samples, int width, int height) {
  GLuint buffer = 0;
  glGenRenderbuffers(1, &buffer);
  glBindRenderbuffer(GL_RENDERBUFFER, buffer);
  if (samples > 0)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
  else
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
  return buffer;
}

// A framebuffer of a colour and (when depth is not 0) a depth renderbuffer; 0 when GL
// does not take them.
GLuint framebuffer(GLuint colour, GLuint depth) {
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  if (depth != 0)
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  // Deleting the bound framebuffer makes GL fall back to framebuffer 0. A complete one stays bound
  // on return.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glDeleteFramebuffers(1, &fbo);
    return 0;
  }
  return fbo;
}

}  // namespace

bool makeOffscreenTarget(int width, int height, OffscreenTarget* target) {
  *target = OffscreenTarget();
  GLint largest = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
  // Checked before any object is generated, so this exit leaves the target all zeros.
  if (width <= 0 || height <= 0 || width > largest || height > largest) return false;
  GLint samples = 0;
  // GL_SAMPLES describes the framebuffer bound for drawing, so the window's has to be bound before
  // the query.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glGetIntegerv(GL_SAMPLES, &samples);
  GLint mostSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &mostSamples);
  // A window with 8 samples where renderbuffers allow 4 gives a target with 4.
  if (samples > mostSamples) samples = mostSamples;
  target->width = width;
  target->height = height;
  target->samples = samples;
  // Errors left by earlier calls are emptied out first; otherwise the check at the end would blame
  // them on this target.
  while (glGetError() != GL_NO_ERROR) {
  }
  target->resolvedColour = renderbuffer(GL_RGBA8, 0, width, height);
  if (samples > 0) {
    target->drawColour = renderbuffer(GL_RGBA8, samples, width, height);
    target->drawDepth = renderbuffer(GL_DEPTH24_STENCIL8, samples, width, height);
    target->resolvedFramebuffer = framebuffer(target->resolvedColour, 0);
    target->drawFramebuffer = framebuffer(target->drawColour, target->drawDepth);
  } else {
    // Without multisampling one framebuffer plays both parts: depth is attached to the resolved
    // one, drawColour stays 0, and the two framebuffer names are equal. Reading and deleting test
    // for that equality.
    target->drawDepth = renderbuffer(GL_DEPTH24_STENCIL8, 0, width, height);
    target->resolvedFramebuffer = framebuffer(target->resolvedColour, target->drawDepth);
    target->drawFramebuffer = target->resolvedFramebuffer;
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  const bool made = glGetError() == GL_NO_ERROR && target->resolvedFramebuffer != 0 &&
                    target->drawFramebuffer != 0;
  // Works on a half-made target too, since names still 0 are skipped.
  if (!made) deleteOffscreenTarget(target);
  return made;
}

void bindOffscreenTarget(const OffscreenTarget& target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.drawFramebuffer);
  glViewport(0, 0, target.width, target.height);
}

Picture readOffscreenTarget(const OffscreenTarget& target) {
  if (target.drawFramebuffer != target.resolvedFramebuffer) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.drawFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.resolvedFramebuffer);
    // The blit averages the samples into the single-sampled buffer. Both rectangles have the same
    // size because a multisampled source cannot be scaled.
    glBlitFramebuffer(0, 0, target.width, target.height, 0, 0, target.width, target.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.resolvedFramebuffer);
  const Picture picture = readColourBuffer(GL_COLOR_ATTACHMENT0, target.width, target.height);
  // The resolve left reading and drawing on different framebuffers; this joins them again on the
  // one drawn into.
  glBindFramebuffer(GL_FRAMEBUFFER, target.drawFramebuffer);
  return picture;
}

void deleteOffscreenTarget(OffscreenTarget* target) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // A framebuffer shared by both parts is left to the next line, so it is deleted once.
  if (target->drawFramebuffer != 0 && target->drawFramebuffer != target->resolvedFramebuffer)
    glDeleteFramebuffers(1, &target->drawFramebuffer);
  if (target->resolvedFramebuffer != 0) glDeleteFramebuffers(1, &target->resolvedFramebuffer);
  const GLuint buffers[3] = {target->drawColour, target->drawDepth, target->resolvedColour};
  for (const GLuint b : buffers)
    if (b != 0) glDeleteRenderbuffers(1, &b);
  *target = OffscreenTarget();
}
