// Pictures of the window: the framebuffer read back as 8-bit RGB rows, and PNG
// files written with libpng. Screenshots and recorded frames both come through here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An 8-bit RGB picture, top row first, rows packed without padding.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes
};

// The current frame as it will be shown: the back buffer of the default framebuffer,
// read before the swap (multisampling resolved by the read), turned top row first.
Picture readFramebuffer(int width, int height);
// The same from a colour buffer of the framebuffer bound for reading (GL_BACK of the
// default one, GL_COLOR_ATTACHMENT0 of an off-screen one).
Picture readColourBuffer(unsigned int buffer, int width, int height);

// Writes the picture as a PNG file. Without mayOverwrite an existing file is left alone
// and the call fails. On any failure (open, write, disk full, close) the partial file is
// removed, false comes back and *error, when given, says why in a few words.
bool writePng(const std::string& path, const Picture& picture, bool mayOverwrite,
              std::string* error = nullptr);
