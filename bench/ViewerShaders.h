// The viewer's three programs and its glyph cache, built from the source tree's shaders
// and font, for benchmarks that run the viewer's own frame.
#pragma once

#include <filesystem>
#include <memory>

#include "app/RunData.h"
#include "app/ViewerState.h"
#include "app/ViewerText.h"
#include "render/Shader.h"

struct ViewerShaders {
  std::unique_ptr<Shader> circle, instancing, text;
};

// Points assetFolder at the source tree, builds the programs and fills the glyph cache.
inline void loadViewerShaders(ViewerShaders* shaders) {
  assetFolder = std::filesystem::path(__FILE__).parent_path().parent_path().string();
  shaders->circle = std::make_unique<Shader>(assetPath("shaders/circle.vs").c_str(),
                                             assetPath("shaders/circle.fs").c_str());
  shaders->instancing = std::make_unique<Shader>(assetPath("shaders/instancing.vs").c_str(),
                                                 assetPath("shaders/instancing.fs").c_str());
  shaders->text = std::make_unique<Shader>(assetPath("shaders/text.vs").c_str(),
                                           assetPath("shaders/text.fs").c_str());
  buildGlyphCache(*shaders->text);
}
