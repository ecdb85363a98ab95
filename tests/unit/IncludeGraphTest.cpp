// The viewer's sources include no circle: a unit (a header and its .cpp, named by folder and
// stem) never reaches itself through the units it includes.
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

namespace {

namespace fs = std::filesystem;
using Graph = std::map<std::string, std::set<std::string>>;

// "app/Hud.h" and "app/Hud.cpp" both become "app/Hud". A path without a dot comes back whole,
// since substr accepts npos as its length.
std::string unitOf(const std::string& path) { return path.substr(0, path.rfind('.')); }

// Every unit of the viewer's folders and the units it includes by quoted path.
Graph includeGraph(const fs::path& root) {
  Graph graph;
  // Group 1 is the quoted path. Angle-bracket includes do not match, nor do lines where anything
  // but blanks precedes the #.
  const std::regex include("^\\s*#\\s*include\\s*\"([^\"]+)\"");
  // directory_iterator does not descend, so a nested folder needs its own entry. A folder that
  // does not exist throws.
  for (const char* folder : {"app", "data", "data/scan", "render", "camera"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(root / folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".h" && extension != ".cpp") continue;
      const std::string unit = unitOf(std::string(folder) + "/" + entry.path().filename().string());
      // Creates the unit even if it includes nothing, and lets a header and its .cpp add to one
      // set. Their include of each other is left out below, or each such pair would count as a
      // circle.
      std::set<std::string>& edges = graph[unit];
      std::ifstream file(entry.path());
      std::string line;
      std::smatch match;
      while (std::getline(file, line))
        if (std::regex_search(line, match, include) && unitOf(match[1]) != unit)
          edges.insert(unitOf(match[1]));
    }
  }
  return graph;
}

// A circle as "a -> b -> a", or "" when there is none.
std::string findCircle(const Graph& graph) {
  // `unseen` must stay first: marks[next] creates a missing entry as zero.
  enum Mark { unseen, onPath, done };
  std::map<std::string, Mark> marks;
  std::vector<std::string> path;
  std::string circle;
  // Depth-first search; a std::function so that the lambda can call itself. On true, `circle` is
  // filled and the search ends at once, so path is not unwound.
  std::function<bool(const std::string&)> visit = [&](const std::string& unit) {
    marks[unit] = onPath;
    path.push_back(unit);
    const auto edges = graph.find(unit);
    if (edges != graph.end()) {
      for (const std::string& next : edges->second) {
        // Meeting a unit still on the path closes a circle, which is written from that unit's
        // place on the path, leaving out whatever led to it.
        if (marks[next] == onPath) {
          auto from = std::find(path.begin(), path.end(), next);
          for (; from != path.end(); ++from) circle += *from + " -> ";
          circle += next;
          return true;
        }
        if (marks[next] == unseen && visit(next)) return true;
      }
    }
    path.pop_back();
    marks[unit] = done;
    return false;
  };
  // Starts from each unit not yet reached, as one start need not reach them all.
  for (const auto& [unit, edges] : graph)
    if (marks[unit] == unseen && visit(unit)) return circle;
  return "";
}

TEST(IncludeGraph, FindsACircleInAGraphThatHasOne) {
  const Graph graph = {{"app/FrameLoop", {"app/Pacing", "app/ViewerState"}},
                       {"app/Pacing", {"app/FrameLoop"}},
                       {"app/ViewerState", {}}};
  EXPECT_EQ(findCircle(graph), "app/FrameLoop -> app/Pacing -> app/FrameLoop");
  // Here "c" is reached along several routes but leads nowhere, which must not count as a circle.
  const Graph line = {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}, {"d", {"b", "c"}}};
  EXPECT_EQ(findCircle(line), "");
}

TEST(IncludeGraph, TheViewerIncludesNoCircle) {
  const Graph graph = includeGraph(ASTROLUME_SOURCE_DIR);
  // An empty graph has no circle, so these two checks keep the test from passing when nothing was
  // read.
  ASSERT_GT(graph.count("app/FrameLoop"), 0u) << "the sources were not found";
  ASSERT_GT(graph.at("app/FrameLoop").count("app/Pacing"), 0u) << "includes were not read";
  EXPECT_EQ(findCircle(graph), "");
}

}  // namespace
