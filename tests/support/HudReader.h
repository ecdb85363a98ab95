// Reads text off a screenshot of the real viewer's 800 x 600 window: each candidate is
// drawn alone, at the text's place, by this process's own text renderer in a hidden
// window, and the candidate whose picture comes closest to the screenshot's band of rows
// is the text there.
#pragma once

#include <glm/glm.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/E2e.h"

class Shader;

namespace e2e {

class HudReader {
 public:
  HudReader();
  ~HudReader();
  bool ready() const { return ready_; }

  // The number n for which text(n), drawn at baseline y of the text space, matches
  // the screenshot's left 330 columns best, among first..last; -1 when even the best is
  // far off.
  int readNumber(const Image& shot, float x, float y, const glm::vec3& colour, int first, int last,
                 const std::function<std::string(int)>& text);

  // Which of the texts is drawn at (x, y) of the text space, over the columns the longest
  // takes; -1 when none is (blank there, or other text).
  int readText(const Image& shot, float x, float y, const glm::vec3& colour,
               const std::vector<std::string>& texts);

  // The digits that follow `prefix` in the line at (x, y), read one at a time: each
  // place is the digit whose drawing matches that place best, until it is blank.
  std::string readDigits(const Image& shot, float x, float y, const glm::vec3& colour,
                         const std::string& prefix);

 private:
  struct Match {
    double difference = 0, ink = 0;
  };
  Match match(const Image& shot, const std::vector<std::uint8_t>& drawn, float y, int from,
              int to) const;
  static float advance(const std::string& text);
  std::vector<std::uint8_t> draw(const std::string& text, float x, float y,
                                 const glm::vec3& colour);
  int best(const Image& shot, float y, int from, int to, int candidates,
           const std::function<std::string(int)>& text, float x, const glm::vec3& colour);
  std::unique_ptr<Shader> shader_;
  bool ready_ = false;
};

}  // namespace e2e
