#pragma once

#include "editor/EditorSize.h"

// The editor is laid out on a 682 x 2048 design grid; a design unit becomes a logical pixel of
// the editor by one single-precision multiplication.
namespace kelvane::grid {

inline constexpr int kDesignWidth = 682;
inline constexpr int kDesignHeight = 2048;

// The quotients rounded once to single precision: 0.38123167 and 0.400390625 (exact).
inline constexpr float kSx = static_cast<float>(kEditorWidth) / static_cast<float>(kDesignWidth);
inline constexpr float kSy = static_cast<float>(kEditorHeight) / static_cast<float>(kDesignHeight);

constexpr float X(float designUnits) { return designUnits * kSx; }
constexpr float Y(float designUnits) { return designUnits * kSy; }

}  // namespace kelvane::grid
