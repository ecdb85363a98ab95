// What the particle draw colours by beyond its start-up colours: a per-particle quantity
// on a colour map, and the centre that distances are measured from.
#pragma once

#include "data/ColourRange.h"
#include "render/ColourMap.h"

#include <glm/glm.hpp>

#include <cstdint>

class Shader;

// A quantity for each of `count` rows, coloured over `range` on `map`. `version` names the
// values: the same version as at the last draw uploads nothing.
struct ParticleValues {
  const float* values = nullptr;
  int count = 0;
  std::uint64_t version = 0;
  ColourRange range;
  ColourMapName map = ColourMapName::viridis;
};

// The quantity the next draws colour by in colour mode 0; null: the start-up colours.
// A NaN value (a particle without the quantity) is drawn in neutral grey. The values must
// stay valid until the next call.
void useParticleValues(const ParticleValues* values);

// The centre of colour mode 1's distances; the origin at start-up.
void useColourCentre(const glm::vec3& centre);

// Whether a draw of `rows` particles colours them by the quantity: there is one, with a
// value for every row.
bool particleValuesShown(int rows);

// For the particle draw of `rows` particles, with its vertex array bound and its program
// active: feeds the quantity (one value a vertex in a plain draw, one an instance
// otherwise) and sets the uniforms for it. Values for fewer rows give the start-up colours.
void applyParticleColours(Shader& instancingShader, int rows, bool valuePerVertex);
