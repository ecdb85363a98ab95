// The perceptual colour maps (viridis, magma): a colour at a position of the map, and the
// map as a 256 x 1 texture for the shaders.
#pragma once

#include <glm/glm.hpp>

enum class ColourMapName { viridis, magma };

// The map's colour at position t (0 low .. 1 high, clamped): the nearest of its 256 entries,
// as the shaders' texture lookups take it.
glm::vec3 colourMapAt(ColourMapName map, float t);

// The map as an RGB float texture, 256 texels wide and one high, nearest filtering; made
// on first use in the current context and kept.
unsigned int colourMapTexture(ColourMapName map);
