#pragma once

#include <string>

namespace kelvane::meter_tool {

// The user manual's picture of the editor: the plug-in's own editor, 6 s into the demonstration
// programme (where every element shows something), with numbered callouts beside it, as PNG bytes
// at twice the logical size. The numbers are those of the manual's list of elements.
inline constexpr int kManualPictureWidth = 600;
inline constexpr int kManualPictureHeight = 844;
inline constexpr int kManualPictureScale = 2;
bool DrawManualPicture(std::string& png, std::string& error);

}  // namespace kelvane::meter_tool
