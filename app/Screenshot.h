// Key F12: the frame as it is on screen, written to a PNG file in the working folder.
#pragma once

#include <ctime>
#include <string>

// "astrolume-<yyyymmdd>-<hhmmss>.png" for the local time; attempt 2, 3 ... add "-2",
// "-3" ... before ".png", for a name that is taken already.
std::string screenshotName(const std::tm& localTime, int attempt);

// Reads the back buffer before the swap, writes it under the first free name (never
// over a file) and prints "Screenshot: <name>", or why it could not be written.
void takeScreenshot();
