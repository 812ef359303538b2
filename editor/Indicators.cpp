#include "editor/Indicators.h"

#include <cmath>

#include "editor/DesignGrid.h"

namespace kelvane {
namespace {

// The groove runs from design x 84 over 514 units.
constexpr float kGrooveLeft = grid::X(84);
constexpr float kGrooveLength = grid::X(514);

}  // namespace

void DrawHorizontalMarker(IGraphics& g, float top, float position, const IColor& color) {
  // A NaN position carries no direction: show it at the centre rather than handing NaN geometry on.
  float p = std::isnan(position) ? 0.5f : position;
  p = p > 1.0f ? 1.0f : (p < 0.0f ? 0.0f : p);
  const float x = p * kGrooveLength + kGrooveLeft;

  g.FillRect(color, {x - 2.2f, top, (x - 2.2f) + 4.4f, top + 14.5f});
  const IColor core{150, color.R, color.G, color.B};
  g.FillRect(core, {x - 0.7f, top - 0.4f, (x - 0.7f) + 1.4f, (top - 0.4f) + 15.0f});
}

}  // namespace kelvane
