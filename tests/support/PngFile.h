// Test support: PNG files decoded with libpng into 8-bit RGB pictures, so that tests
// check what the viewer wrote by its pixels.
#pragma once

#include "render/Picture.h"

#include <string>

// The file's pixels as RGB (palette, grey and alpha expanded or dropped), top row first;
// an empty picture (width 0) when the file is missing or not a PNG.
Picture readPng(const std::string& path);
