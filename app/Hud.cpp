// PLACEHOLDER: replaced by the module's real implementation.
#include "app/Hud.h"
std::vector<HudLine> hudBlockLines() { return {}; }
std::vector<HudLine> noticeLines() { return {}; }
void drawHud(Shader&) {}
void drawNotices(Shader&) {}
