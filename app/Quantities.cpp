// Colour by a quantity, the density picture and the centre. What is worked out from a
// snapshot (velocities and masses, smoothing lengths, the values, the centre) is kept with
// the snapshot's read count and taken again only when the snapshot or the choice changes:
// a paused frame does no search.
#include "app/Quantities.h"

#include "app/RunData.h"
#include "app/ViewerCamera.h"
#include "app/ViewerState.h"
#include "data/DensestCentre.h"
#include "data/SmoothingLengths.h"
#include "data/SnapshotColumns.h"
#include "render/ColourMap.h"
#include "render/DensitySplat.h"
#include "render/ParticleColours.h"
#include "render/Shader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint64_t kNever = ~std::uint64_t{0};

// What the last frames worked out, by the read count of the positions it came from.
struct Kept {
  bool active = false;  // the particle draw was handed something
  std::uint64_t read = kNever;
  int rows = 0;
  SnapshotData columns;  // velocities and masses of the CSV rows
  std::uint64_t columnsRead = kNever;
  bool columnsFound = false;
  std::vector<float> supports;
  std::uint64_t supportsRead = kNever;
  int supportsK = 0;
  std::uint64_t centreRead = kNever;
  int centreMethodUsed = 0;
  std::vector<float> values;
  std::uint64_t valuesRead = kNever;
  int valuesSource = -1;
  glm::vec3 valuesCentre{0.0f};
  std::uint64_t valuesVersion = 0;
  ColourRange range;
  int rangeSource = -1;
  ColourScale rangeScale = ColourScale::linear;
  ParticleValues handed;
  ColourRange density;  // surface density, scene units
  bool densityFitted = false;
  std::uint64_t densityVersion = 0;
};
Kept kept;

bool quantitiesInUse() {
  return colourSource != kStartUpColours || densityPicture == 1 || centreOn == 1;
}

ColourMapName mapInUse() {
  return colourMapMagma == 1 ? ColourMapName::magma : ColourMapName::viridis;
}

// Velocities and masses of the shown file, read once for each read of its positions.
void readColumns(std::uint64_t read) {
  if (kept.columnsRead == read) return;
  const int rows = readSnapshotColumns(snapshotPath(currentIteration).text, particleCount,
                                       &kept.columns, layoutInUse());
  kept.columnsFound = rows > 0;
  kept.columnsRead = read;
}

// Masses for the splat and the centre: the file's, or equal ones when it has none.
const float* massesOf(int rows) {
  if (kept.columnsFound) return kept.columns.masses.data();
  kept.columns.masses.assign(static_cast<std::size_t>(rows > 0 ? rows : 0),
                             rows > 0 ? 1.0f / static_cast<float>(rows) : 0.0f);
  return kept.columns.masses.data();
}

void moveCentre(const KeptSnapshot& shown) {
  if (centreOn == 0) {
    viewCentre = glm::vec3(0.0f);
    return;
  }
  if (kept.centreRead == shown.readCount && kept.centreMethodUsed == centreMethod) return;
  readColumns(shown.readCount);
  const float* masses = massesOf(shown.rows);
  const std::array<float, 3> c = centreMethod == 2
                                     ? centreOfMass(shown.positions, masses, shown.rows)
                                     : densestCentre(shown.positions, masses, shown.rows);
  viewCentre = glm::vec3(c[0], c[1], c[2]);
  kept.centreRead = shown.readCount;
  kept.centreMethodUsed = centreMethod;
}

void takeValues(const KeptSnapshot& shown) {
  const bool centreMoved = colourSource == kDistanceColours && kept.valuesCentre != viewCentre;
  if (kept.valuesRead == shown.readCount && kept.valuesSource == colourSource && !centreMoved)
    return;
  if (colourSource == kDistanceColours) {
    kept.values =
        distancesFrom(shown.positions, shown.rows, {viewCentre.x, viewCentre.y, viewCentre.z});
  } else {
    readColumns(shown.readCount);
    const std::size_t rows = static_cast<std::size_t>(shown.rows);
    if (colourSource == kSpeedColours)
      kept.values = speedsOf(kept.columns.velocities.data(), shown.rows);
    else
      kept.values.assign(kept.columns.masses.begin(),
                         kept.columns.masses.begin() + static_cast<long>(rows));
  }
  kept.valuesRead = shown.readCount;
  kept.valuesSource = colourSource;
  kept.valuesCentre = viewCentre;
  ++kept.valuesVersion;
}

void handValues() {
  const ColourScale scale = scaleFor(colourSource);
  if (refitRange == 1 || kept.rangeSource != colourSource || kept.rangeScale != scale) {
    kept.range = percentileRange(kept.values.data(), kept.values.size(), scale);
    kept.rangeSource = colourSource;
    kept.rangeScale = scale;
    refitRange = 0;
    kept.densityFitted = false;
  }
  kept.handed.values = kept.values.data();
  kept.handed.count = static_cast<int>(kept.values.size());
  kept.handed.version = kept.valuesVersion;
  kept.handed.range = kept.range;
  kept.handed.map = mapInUse();
  useParticleValues(&kept.handed);
}

void prepareFrom(const KeptSnapshot& shown) {
  kept.active = true;
  moveCentre(shown);
  useColourCentre(viewCentre);
  if (colourSource != kStartUpColours && shown.rows > 0) {
    takeValues(shown);
    handValues();
  } else {
    useParticleValues(nullptr);
  }
}

}  // namespace

const char* colourSourceName(int source) {
  switch (source) {
    case kSpeedColours: return "speed";
    case kMassColours: return "mass";
    case kDistanceColours: return "distance";
    default: return "";
  }
}

bool logByDefault(int source) { return source == kMassColours; }

ColourScale scaleFor(int source) {
  if (colourScale == 0) return ColourScale::linear;
  if (colourScale == 1) return ColourScale::log;
  return logByDefault(source) ? ColourScale::log : ColourScale::linear;
}

void cycleColourSource() {
  colourSource = (colourSource + 1) % kSourceKinds;
  refitRange = 1;
}

void switchColourScale() {
  colourScale = scaleFor(colourSource) == ColourScale::log ? 0 : 1;
  refitRange = 1;
}

void switchDensityPicture() {
  densityPicture = densityPicture == 1 ? 0 : 1;
  kept.densityFitted = false;
}

void switchCentre() { centreOn = centreOn == 1 ? 0 : 1; }

void prepareQuantities(const KeptSnapshot& shown) {
  if (!quantitiesInUse()) {
    if (kept.active) {
      useParticleValues(nullptr);
      useColourCentre(glm::vec3(0.0f));
      viewCentre = glm::vec3(0.0f);
      kept.active = false;
    }
    return;
  }
  KeptSnapshot clipped = shown;
  if (clipped.rows > particleCount) clipped.rows = particleCount;
  if (clipped.rows < 0) clipped.rows = 0;
  prepareFrom(clipped);
}

bool drawDensityFrame(const KeptSnapshot& snapshot) {
  if (densityPicture == 0) return false;
  KeptSnapshot shown = snapshot;
  if (shown.rows > particleCount) shown.rows = particleCount;
  // Built on the first density frame, in the context of that frame, and kept.
  static Shader splatShader(assetPath("shaders/splat.vs").c_str(),
                            assetPath("shaders/splat.fs").c_str());
  static Shader pictureShader(assetPath("shaders/density.vs").c_str(),
                              assetPath("shaders/density.fs").c_str());
  const int rows = shown.rows > 0 ? shown.rows : 0;
  if (kept.supportsRead != shown.readCount || kept.supportsK != neighbourCount) {
    kept.supports = smoothingLengths(shown.positions, rows, neighbourCount);
    kept.supportsRead = shown.readCount;
    kept.supportsK = neighbourCount;
    ++kept.densityVersion;
  }
  readColumns(shown.readCount);
  SplatParticles particles;
  particles.positions = shown.positions;
  particles.masses = massesOf(rows);
  particles.supports = kept.supports.data();
  particles.count = rows;
  particles.version = kept.densityVersion;
  const glm::mat4 view = viewMatrix(), projection = projectionMatrix();
  const int width = static_cast<int>(windowWidth), height = static_cast<int>(windowHeight);
  splatDensity(splatShader, particles, view, projection, width, height);
  const glm::vec3 eye = freeCamera == 1 ? cameraPos : cameraPos + viewCentre;  // as viewMatrix
  const float area = pixelAreaAt(projection, height, glm::length(eye - viewCentre));
  if (!kept.densityFitted || refitRange == 1) {
    std::vector<float> image = readDensityImage();
    for (float& v : image) v /= area;
    kept.density = percentileRange(image.data(), image.size(), ColourScale::log);
    kept.densityFitted = true;
    refitRange = 0;
  }
  drawDensityPicture(pictureShader, kept.density, area, mapInUse());
  return true;
}

const ColourRange* shownColourRange() {
  if (densityPicture == 0 && colourSource != kStartUpColours && colorMode == 0 &&
      kept.rangeSource == colourSource)
    return &kept.range;
  return nullptr;
}

const ColourRange* shownDensityRange() {
  return densityPicture == 1 && kept.densityFitted ? &kept.density : nullptr;
}
