// Framebuffer read-back and the one PNG writer (libpng), for screenshots and frame
// recording.
#include "render/Picture.h"

#include "render/Gl.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// Fast deflate: a recorded frame must not cost more than the frame it records, and the
// files are intermediate (a movie is made from them).
constexpr int kPngCompressionLevel = 1;

struct PngFailure {
  char message[160] = "";
};

void onPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  std::longjmp(png_jmpbuf(png), 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Encodes the picture into an open stream; false with *failure filled on a libpng error.
bool encodePng(std::FILE* file, const Picture& picture, PngFailure* failure) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, onPngError, onPngWarning);
  if (!png) {
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    if (!failure->message[0])
      std::snprintf(failure->message, sizeof failure->message, "out of memory");
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, kPngCompressionLevel);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(picture.rgb.data() + stride * static_cast<size_t>(y)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

void setError(std::string* error, const char* text) {
  if (error) *error = text;
}

}  // namespace

Picture readFramebuffer(int width, int height) { return readColourBuffer(GL_BACK, width, height); }

Picture readColourBuffer(unsigned int buffer, int width, int height) {
  Picture picture;
  if (width <= 0 || height <= 0) return picture;
  picture.width = width;
  picture.height = height;
  const size_t stride = static_cast<size_t>(width) * 3;
  std::vector<std::uint8_t> bottomUp(stride * static_cast<size_t>(height));

  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(buffer);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);

  // GL gives the bottom row first; pictures and PNG files start at the top.
  picture.rgb.resize(bottomUp.size());
  for (int y = 0; y < height; ++y) {
    std::memcpy(picture.rgb.data() + stride * static_cast<size_t>(y),
                bottomUp.data() + stride * static_cast<size_t>(height - 1 - y), stride);
  }
  return picture;
}

bool writePng(const std::string& path, const Picture& picture, bool mayOverwrite,
              std::string* error) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) {
    setError(error, "empty picture");
    return false;
  }
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mayOverwrite ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    setError(error, std::strerror(errno));
    return false;
  }
  // Only a regular file is removed after a failure, never a device such as /dev/full.
  struct stat info {};
  const bool removable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    setError(error, std::strerror(errno));
    ::close(fd);
    if (removable) ::unlink(path.c_str());
    return false;
  }
  PngFailure failure;
  const bool encoded = encodePng(file, picture, &failure);
  const bool streamFailed = std::ferror(file) != 0;
  const int streamErrno = errno;
  // A full disk often shows only when the last buffer goes out, at the close.
  const bool closed = std::fclose(file) == 0;
  const int closeErrno = errno;
  if (encoded && !streamFailed && closed) return true;

  if (streamFailed) {
    setError(error, std::strerror(streamErrno));
  } else if (!encoded) {
    setError(error, failure.message);
  } else {
    setError(error, std::strerror(closeErrno));
  }
  if (removable) ::unlink(path.c_str());
  return false;
}
