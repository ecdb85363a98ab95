// Frames between two snapshots: the pair of snapshots around the frame shown, read
// once an interval, the positions of the frame, and the notice saying how they came.
#pragma once

#include <string>
#include <vector>

// True when the frame shown lies between two snapshots (interpolationStep > 0).
bool betweenSnapshots();

// The positions of the frame shown between snapshot currentIteration and the next, at
// interpolationStep / interpolationFrames of the way; *rows gets their number.
const std::vector<float>& interpolatedPositions(int* rows);

// "Interpolating N frames a snapshot: ..." for the notice area while interpolation is on and there
// is an interval ahead: cubic Hermite and the interval's dt, or linear and why; else "".
std::string interpolationNoticeText();

// Drops the pair read: the next frame between snapshots reads its files again.
void forgetInterpolationPair();
