#pragma once

// The editor is laid out on a 682 x 2048 design grid; a design unit becomes a
// logical pixel of the 260 x 820 editor by one single-precision multiplication.
namespace kelvane::grid {

inline constexpr float kSx = 0.38123167f;   // 260 / 682
inline constexpr float kSy = 0.400390625f;  // 820 / 2048, exact

constexpr float X(float designUnits) { return designUnits * kSx; }
constexpr float Y(float designUnits) { return designUnits * kSy; }

inline constexpr int kDesignWidth = 682;
inline constexpr int kDesignHeight = 2048;

}  // namespace kelvane::grid
