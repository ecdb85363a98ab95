// Colour by a quantity, the density picture and the centre. What is worked out from a
// snapshot (velocities and masses, smoothing lengths, the values, the centre) is kept with
// the snapshot's read count and taken again only when the snapshot or the choice changes:
// a paused frame does no search.
#include "app/Quantities.h"

#include "app/Hdf5Run.h"
#include "app/RunData.h"
#include "app/ViewerCamera.h"
#include "app/ViewerState.h"
#include "data/DensestCentre.h"
#include "data/SmoothingLengths.h"
#include "data/SnapshotColumns.h"
#include "data/hdf5/GadgetCache.h"
#include "render/ColourMap.h"
#include "render/DensitySplat.h"
#include "render/ParticleColours.h"
#include "render/Shader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint64_t kNever = ~std::uint64_t{0};
// A field is on a log scale by default when its values, all positive, span more than this.
constexpr float kLogSpan = 100.0f;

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
  std::string valuesField;
  bool fieldLog = false;  // the field's values call for a log scale
  glm::vec3 valuesCentre{0.0f};
  std::uint64_t valuesVersion = 0;
  ColourRange range;
  int rangeSource = -1;
  std::string rangeField;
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

// Velocities and masses of the shown snapshot, taken once for each read of its positions:
// an HDF5 read holds them already (NaN where a type has none), a CSV file's are read (or
// came with the read ahead, in the density picture).
void readColumns(const KeptSnapshot& shown) {
  const std::uint64_t read = shown.readCount;
  if (kept.columnsRead == read) return;
  if (hdf5Run == 0 && shown.columns != nullptr) {
    kept.columns = *shown.columns;  // read beside the read ahead, for the density picture
    kept.columnsFound = shown.columnRows > 0;
  } else if (hdf5Run == 1) {
    const SnapshotData& s = keptGadgetSnapshot();
    kept.columns.velocities = s.velocities;
    kept.columns.masses = s.masses;
    kept.columns.velocities.resize(3 * s.types.size(), std::nanf(""));
    // A particle the files give no mass weighs nothing in the splat and the centre.
    for (float& m : kept.columns.masses)
      if (!std::isfinite(m)) m = 0.0f;
    kept.columnsFound = std::any_of(kept.columns.masses.begin(), kept.columns.masses.end(),
                                    [](float m) { return m > 0.0f; });
    kept.columns.masses.resize(s.types.size(), 0.0f);
  } else {
    const int rows = readSnapshotColumns(snapshotPath(currentIteration).text, particleCount,
                                         &kept.columns, layoutInUse());
    kept.columnsFound = rows > 0;
  }
  kept.columnsRead = read;
}

// Masses for the splat and the centre: the file's, or equal ones when it has none.
const float* massesOf(int rows) {
  if (kept.columnsFound && kept.columns.masses.size() >= static_cast<std::size_t>(rows))
    return kept.columns.masses.data();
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
  readColumns(shown);
  const float* masses = massesOf(shown.rows);
  const std::array<float, 3> c = centreMethod == 2
                                     ? centreOfMass(shown.positions, masses, shown.rows)
                                     : densestCentre(shown.positions, masses, shown.rows);
  viewCentre = glm::vec3(c[0], c[1], c[2]);
  kept.centreRead = shown.readCount;
  kept.centreMethodUsed = centreMethod;
}

// One value a particle of a named field: the value itself, the norm of a vector of three,
// the first of any other number of values; NaN for a particle of a type without it.
std::vector<float> fieldValues(const ParticleField* field, int rows) {
  std::vector<float> values(static_cast<std::size_t>(rows), std::nanf(""));
  if (field == nullptr || field->components < 1) return values;
  const std::size_t width = static_cast<std::size_t>(field->components);
  const std::size_t n = std::min(values.size(), field->values.size() / width);
  for (std::size_t i = 0; i < n; ++i) {
    const float* v = &field->values[i * width];
    values[i] = width == 3 ? std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) : v[0];
  }
  return values;
}

// Whether a field's values are all positive and span more than kLogSpan.
bool spansDecades(const std::vector<float>& values) {
  bool any = false;
  for (float v : values) {
    if (std::isnan(v)) continue;
    if (!(v > 0.0f)) return false;
    any = true;
  }
  if (!any) return false;
  const ColourRange r = percentileRange(values.data(), values.size(), ColourScale::log);
  return r.high > kLogSpan * r.low;
}

void takeValues(const KeptSnapshot& shown) {
  const bool centreMoved = colourSource == kDistanceColours && kept.valuesCentre != viewCentre;
  const bool fieldChanged = colourSource == kFieldColours && kept.valuesField != colourField;
  if (kept.valuesRead == shown.readCount && kept.valuesSource == colourSource && !centreMoved &&
      !fieldChanged)
    return;
  if (colourSource == kFieldColours) {
    kept.values = fieldValues(keptGadgetSnapshot().field(colourField), shown.rows);
    if (fieldChanged) kept.fieldLog = spansDecades(kept.values);
  } else if (colourSource == kDistanceColours) {
    kept.values =
        distancesFrom(shown.positions, shown.rows, {viewCentre.x, viewCentre.y, viewCentre.z});
  } else {
    readColumns(shown);
    const std::size_t rows = static_cast<std::size_t>(shown.rows);
    if (colourSource == kSpeedColours)
      kept.values = speedsOf(kept.columns.velocities.data(), shown.rows);
    else
      kept.values.assign(kept.columns.masses.begin(),
                         kept.columns.masses.begin() + static_cast<long>(rows));
  }
  kept.valuesRead = shown.readCount;
  kept.valuesSource = colourSource;
  kept.valuesField = colourSource == kFieldColours ? colourField : std::string();
  kept.valuesCentre = viewCentre;
  ++kept.valuesVersion;
}

void handValues() {
  const ColourScale scale = scaleFor(colourSource);
  if (refitRange == 1 || kept.rangeSource != colourSource || kept.rangeScale != scale ||
      kept.rangeField != kept.valuesField) {
    kept.range = percentileRange(kept.values.data(), kept.values.size(), scale);
    kept.rangeSource = colourSource;
    kept.rangeField = kept.valuesField;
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

// Kernel supports for the splat: HDF5 gas brings its own SmoothingLength; every other
// particle takes the distance to its k-th neighbour among the particles other than gas.
std::vector<float> supportsOf(const float* positions, int rows) {
  const ParticleField* own =
      hdf5Run == 1 ? keptGadgetSnapshot().field(kGasSmoothingLength) : nullptr;
  const long long gasRows = hdf5Run == 1 ? keptGadgetSnapshot().typeCounts[0] : 0;
  const int gas = static_cast<int>(std::min<long long>(gasRows, rows));
  bool usable = own != nullptr && own->components == 1 && gas > 0 &&
                own->values.size() >= static_cast<std::size_t>(gas);
  for (int i = 0; usable && i < gas; ++i)
    usable = std::isfinite(own->values[static_cast<std::size_t>(i)]) &&
             own->values[static_cast<std::size_t>(i)] > 0.0f;
  if (!usable) return smoothingLengths(positions, rows, neighbourCount);
  std::vector<float> supports(own->values.begin(), own->values.begin() + gas);
  const std::vector<float> others =
      smoothingLengths(positions + 3 * static_cast<std::size_t>(gas), rows - gas, neighbourCount);
  supports.insert(supports.end(), others.begin(), others.end());
  return supports;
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
    case kFieldColours: return colourField.c_str();
    default: return "";
  }
}

std::string colourLabel() {
  if (colourSource != kFieldColours) return colourSourceName(colourSource);
  const FieldShape* shape = heldField(colourField);
  if (shape != nullptr && shape->components == 3) return "|" + colourField + "|";
  if (shape != nullptr && shape->components > 1) return colourField + "[0]";
  return colourField;
}

bool logByDefault(int source) {
  return source == kMassColours || (source == kFieldColours && kept.fieldLog);
}

ColourScale scaleFor(int source) {
  if (colourScale == 0) return ColourScale::linear;
  if (colourScale == 1) return ColourScale::log;
  return logByDefault(source) ? ColourScale::log : ColourScale::linear;
}

void cycleColourSource() {
  refitRange = 1;
  if (colourSource < kDistanceColours) {
    ++colourSource;
    return;
  }
  // After distance, the run's fields one by one in name order, then the start-up colours.
  const std::vector<std::string> fields = offeredFields();
  auto next = fields.begin();
  if (colourSource == kFieldColours)
    next = std::upper_bound(fields.begin(), fields.end(), colourField);
  if (next == fields.end()) {
    colourSource = kStartUpColours;
    colourField.clear();
  } else {
    colourSource = kFieldColours;
    colourField = *next;
  }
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
  if (clipped.rows > shownParticleCount()) clipped.rows = shownParticleCount();
  if (clipped.rows < 0) clipped.rows = 0;
  prepareFrom(clipped);
}

bool drawDensityFrame(const KeptSnapshot& snapshot) {
  if (densityPicture == 0) return false;
  KeptSnapshot shown = snapshot;
  if (shown.rows > shownParticleCount()) shown.rows = shownParticleCount();
  // Built on the first density frame, in the context of that frame, and kept.
  static Shader splatShader(assetPath("shaders/splat.vs").c_str(),
                            assetPath("shaders/splat.fs").c_str());
  static Shader pictureShader(assetPath("shaders/density.vs").c_str(),
                              assetPath("shaders/density.fs").c_str());
  const int rows = shown.rows > 0 ? shown.rows : 0;
  if (kept.supportsRead != shown.readCount || kept.supportsK != neighbourCount) {
    // A CSV snapshot read ahead brings its lengths (HDF5 gas brings lengths of its own).
    const bool broughtOwn = hdf5Run == 0 && shown.supports != nullptr &&
                            shown.supportsK == neighbourCount && snapshot.rows == rows;
    if (broughtOwn)
      kept.supports.assign(shown.supports, shown.supports + rows);
    else
      kept.supports = supportsOf(shown.positions, rows);
    kept.supportsRead = shown.readCount;
    kept.supportsK = neighbourCount;
    ++kept.densityVersion;
  }
  readColumns(shown);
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
