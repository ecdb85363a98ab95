// Motion between two snapshots: the particles of one matched to the other, the time
// between them (from the headers' Time, or estimated from the velocities), and the
// positions in between by cubic Hermite interpolation, linear where there is no velocity
// to go by.
#pragma once

#include "data/SnapshotData.h"

#include <vector>

struct TableLayout;

// A CSV snapshot as the snapshot value: the positions as the snapshot loader reads them
// and the velocities of the rows that give all seven values (0 for the others), with a
// layout as files people write are read (data/TableRows.h). Reads at most maxRows rows; a
// file that cannot be opened gives none. Prints nothing: the loader reports the file's
// problems when it shows it.
SnapshotData readCsvMotion(const char* path, int maxRows, const TableLayout* layout = nullptr);

// Particles of a snapshot value: its positions' records.
int particlesOf(const SnapshotData& snapshot);

// For every particle of b, the particle of a that is the same one, or -1: by ParticleIDs
// when both snapshots have an ID for every particle, else by row.
std::vector<int> matchParticles(const SnapshotData& a, const SnapshotData& b);

// How the time from a to b is known.
enum class IntervalSource {
  header,        // the difference of the headers' Time
  scaleFactor,   // Time is the scale factor of a cosmological run: none, linear
  velocities,    // the least-squares estimate from positions and velocities
  noVelocities,  // no velocity to estimate it from: none, linear
};
struct Interval {
  double dt;  // NaN when there is none to go by
  IntervalSource source;
};

// The time from snapshot a to b. With a Time in both headers, their difference, unless
// the run is cosmological (a Redshift above 0 with Time = 1 / (1 + Redshift), the scale
// factor), which gives none: converting it to time needs the run's cosmology. Without,
// the dt that best explains the matched particles' change of position by the mean of
// their two velocities, the least-squares dt of sum |(b - a) - dt (va + vb) / 2|^2; none
// when the velocities are all zero or absent.
Interval intervalBetween(const SnapshotData& a, const SnapshotData& b,
                         const std::vector<int>& match);

// Positions at the fraction u (0 .. 1) of the way from a to b, into *out (3 floats a
// particle); returns their number. A matched particle is interpolated: cubic Hermite with
// the tangents dt * v when dt is finite and not 0 and it has a velocity in either
// snapshot, else linear. A particle in one snapshot only is drawn where that one has it:
// b's particles first, in b's order, then those of a that b lacks.
int interpolatePositions(const SnapshotData& a, const SnapshotData& b,
                         const std::vector<int>& match, double dt, double u,
                         std::vector<float>* out);
