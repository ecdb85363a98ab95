// The source tree's includes: each layer includes only the layers below it (app over
// camera, render and data; render over data; data and camera over nothing of ours), and
// no file, nor any unit (a header with its .cpp), reaches itself through its includes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"data", {"data"}},
    {"render", {"render", "data"}},
    {"camera", {"camera"}},
    {"app", {"app", "camera", "render", "data"}},
};

// Every source file of the layers, by its path from the source root, with the
// project headers it includes (as written, from the root).
std::map<std::string, std::vector<std::string>> includeGraph() {
  const fs::path root = ASTROLUME_SOURCE_DIR;
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::map<std::string, std::vector<std::string>> graph;
  for (const auto& [layer, allowed] : kMayInclude) {
    for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::vector<std::string>& includes = graph[fs::relative(entry.path(), root).generic_string()];
      std::ifstream file(entry.path());
      std::smatch match;
      for (std::string line; std::getline(file, line);)
        if (std::regex_search(line, match, include)) includes.push_back(match[1]);
    }
  }
  return graph;
}

std::string layerOf(const std::string& path) { return path.substr(0, path.find('/')); }

// A path of includes that comes back to where it started, or empty.
std::vector<std::string> findCircle(const std::map<std::string, std::vector<std::string>>& graph) {
  std::map<std::string, int> state;  // 1 on the current path, 2 done
  std::vector<std::string> path;
  std::vector<std::string> circle;
  std::function<bool(const std::string&)> visit = [&](const std::string& file) {
    state[file] = 1;
    path.push_back(file);
    const auto found = graph.find(file);
    if (found != graph.end()) {
      for (const std::string& next : found->second) {
        if (state[next] == 1) {
          circle.assign(std::find(path.begin(), path.end(), next), path.end());
          circle.push_back(next);
          return true;
        }
        if (state[next] == 0 && visit(next)) return true;
      }
    }
    path.pop_back();
    state[file] = 2;
    return false;
  };
  for (const auto& [file, includes] : graph)
    if (state[file] == 0 && visit(file)) break;
  return circle;
}

// The same graph with a header and its .cpp taken as one unit, named by its path without
// the extension: FrameLoop.cpp including Pacing.h while Pacing.cpp includes FrameLoop.h is
// no circle of files, but it is one of units.
std::map<std::string, std::vector<std::string>> unitGraph(
    const std::map<std::string, std::vector<std::string>>& files) {
  auto unitOf = [](const std::string& path) { return path.substr(0, path.rfind('.')); };
  std::map<std::string, std::set<std::string>> edges;
  for (const auto& [file, includes] : files) {
    std::set<std::string>& from = edges[unitOf(file)];
    for (const std::string& header : includes)
      if (unitOf(header) != unitOf(file)) from.insert(unitOf(header));
  }
  std::map<std::string, std::vector<std::string>> units;
  for (const auto& [unit, to] : edges) units[unit].assign(to.begin(), to.end());
  return units;
}

}  // namespace

TEST(Layers, EachLayerIncludesOnlyTheLayersBelowIt) {
  const auto graph = includeGraph();
  ASSERT_GT(graph.count("data/Snapshot.cpp"), 0u);  // the tree was found
  ASSERT_GT(graph.count("app/FrameLoop.cpp"), 0u);
  std::vector<std::string> wrong;
  for (const auto& [file, includes] : graph) {
    const std::set<std::string>& allowed = kMayInclude.at(layerOf(file));
    for (const std::string& header : includes) {
      const bool ours = header.find('/') != std::string::npos && kMayInclude.count(layerOf(header));
      if (ours && !allowed.count(layerOf(header))) wrong.push_back(file + " -> " + header);
    }
  }
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST(Layers, NoFileReachesItselfThroughItsIncludes) {
  const std::vector<std::string> circle = findCircle(includeGraph());
  EXPECT_TRUE(circle.empty()) << ::testing::PrintToString(circle);
}

TEST(Layers, NoUnitReachesItselfThroughItsIncludes) {
  // The circle the playback step once made, and a graph without one.
  const std::map<std::string, std::vector<std::string>> playback = {
      {"app/FrameLoop.cpp", {"app/FrameLoop.h", "app/Pacing.h", "app/ViewerState.h"}},
      {"app/Pacing.cpp", {"app/Pacing.h", "app/FrameLoop.h"}},
      {"app/FrameLoop.h", {}},
      {"app/Pacing.h", {}},
      {"app/ViewerState.h", {}}};
  EXPECT_TRUE(findCircle(playback).empty()) << "no circle of files";
  EXPECT_EQ(findCircle(unitGraph(playback)),
            (std::vector<std::string>{"app/FrameLoop", "app/Pacing", "app/FrameLoop"}));
  const std::map<std::string, std::vector<std::string>> line = {
      {"a.cpp", {"a.h", "b.h"}}, {"b.cpp", {"b.h", "c.h"}}, {"d.cpp", {"b.h", "c.h"}}};
  EXPECT_TRUE(findCircle(unitGraph(line)).empty());

  const auto units = unitGraph(includeGraph());
  ASSERT_GT(units.count("app/FrameLoop"), 0u);
  ASSERT_GT(units.at("app/FrameLoop").size(), 2u) << "includes were read";
  const std::vector<std::string> circle = findCircle(units);
  EXPECT_TRUE(circle.empty()) << ::testing::PrintToString(circle);
}
