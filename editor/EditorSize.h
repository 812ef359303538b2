#pragma once

namespace kelvane {

// The editor's size in logical pixels, the one place it is written: the plug-in's configuration
// and the editor's layout both take it from here.
inline constexpr int kEditorWidth = 260;
inline constexpr int kEditorHeight = 820;
// The sizes a host may ask about: from a third of the editor up to the images' own three times.
inline constexpr int kEditorMinWidth = kEditorWidth / 3;    // 86
inline constexpr int kEditorMaxWidth = kEditorWidth * 3;    // 780
inline constexpr int kEditorMinHeight = kEditorHeight / 3;  // 273
inline constexpr int kEditorMaxHeight = kEditorHeight * 3;  // 2460
inline constexpr int kEditorFps = 60;

}  // namespace kelvane
