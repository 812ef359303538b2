#pragma once

#include "platform/graphics/IGraphicsTypes.h"

// The colours the meter panel and its renderers share (alpha, red, green, blue).
namespace kelvane::palette {

inline constexpr IColor kWhite{255, 241, 245, 246};
inline constexpr IColor kRed{255, 255, 51, 44};
inline constexpr IColor kOrange{255, 255, 165, 21};
inline constexpr IColor kCyan{255, 0, 196, 242};
inline constexpr IColor kGreen{255, 87, 247, 96};

inline constexpr IColor kBackground{255, 8, 10, 12};
inline constexpr IColor kFloatMark{255, 46, 123, 255};

}  // namespace kelvane::palette
