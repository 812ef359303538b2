#pragma once

#include "editor/DesignGrid.h"
#include "platform/graphics/IGraphicsTypes.h"

// Where the meter panel draws and what it answers, in logical pixels: the places of the
// faceplate's grooves, boxes, slots and active areas (the manual's picture points at them too).
namespace kelvane::panel_layout {

// Marker rows of the Balance and Correlation grooves.
inline constexpr float kBalanceTop = grid::Y(249);
inline constexpr float kCorrelationTop = grid::Y(346);

// Top left and width of the six readout boxes' text areas.
struct ReadoutBox {
  float x, y, width;
};
inline constexpr ReadoutBox kPeakLeft{grid::X(126), grid::Y(418), grid::X(96)};
inline constexpr ReadoutBox kPeakRight{grid::X(466), grid::Y(418), grid::X(95)};
inline constexpr ReadoutBox kRmsLeft{grid::X(127), grid::Y(466), grid::X(95)};
inline constexpr ReadoutBox kDynamicLeft{grid::X(240), grid::Y(466), grid::X(97)};
inline constexpr ReadoutBox kDynamicRight{grid::X(347), grid::Y(466), grid::X(98)};
inline constexpr ReadoutBox kRmsRight{grid::X(467), grid::Y(466), grid::X(92)};

// The vertical elements all start at the 0 dB row.
inline constexpr float kBarsTop = grid::Y(547);
inline constexpr float kOuterHeight = grid::Y(1147);
inline constexpr float kDynamicHeight = grid::Y(1146);
inline constexpr float kPeakStripLeftX = grid::X(120);
inline constexpr float kPeakStripRightX = grid::X(557);
inline constexpr float kRmsLeftX = grid::X(150), kRmsLeftWidth = grid::X(47);
inline constexpr float kRmsRightX = grid::X(489), kRmsRightWidth = grid::X(45);
inline constexpr float kDynamicLeftX = grid::X(285), kDynamicLeftWidth = grid::X(47);
inline constexpr float kDynamicRightX = grid::X(354), kDynamicRightWidth = grid::X(44);

// The check mark inside the faceplate's Float box.
inline constexpr IRECT kFloatMark{grid::X(298), grid::Y(1766), grid::X(310), grid::Y(1779)};

// Active areas, all four bounds inclusive.
inline constexpr IRECT kResetArea{grid::X(172), grid::Y(1903), grid::X(510), grid::Y(1979)};
inline constexpr IRECT kFloatArea{grid::X(287), grid::Y(1749), grid::X(395), grid::Y(1799)};

}  // namespace kelvane::panel_layout
