// PNG decoding for tests through libpng's simplified reading interface.
#include "support/PngFile.h"

#include <png.h>

#include <cstring>

// Reads the header, then decodes into a local buffer; the picture is filled only after both steps
// succeed, so a failure returns it untouched.
Picture readPng(const std::string& path) {
  Picture picture;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  // Must precede PNG_IMAGE_SIZE, which counts by format: 2 x 2 pixels give 12 bytes.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return picture;
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb = std::move(rgb);
  return picture;
}
