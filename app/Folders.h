// The folders a run given on the command line needs: the run folder as checked
// before anything is scanned, and the data folder of shaders and font found from
// where the executable lies.
#pragma once

#include <string>

// The folder without trailing '/' ("/" stays "/"), so file names join with one '/'.
std::string withoutTrailingSlash(const std::string& folder);

// What keeps a run folder from being shown, as "<folder>: <what>"; empty when its
// initial conditions can be read.
std::string runFolderProblem(const std::string& folder);

// The folder holding the running executable, from /proc/self/exe; empty if unknown.
std::string executableFolder();

// Where shaders/ and fonts/ lie for an executable in exeFolder: <prefix>/share/astrolume
// for <prefix>/bin, else exeFolder/share/astrolume (the build tree's links to the source
// tree). With neither holding shaders/, the installed place, so that messages name it.
std::string findAssetFolder(const std::string& exeFolder);
