/*
 * Turns a PluginConfig into the identity, counts and editor limits that the getters return,
 * replacing null text and negative counts and putting swapped limits in order, so that
 * ConstrainEditorSize can clamp against them.
 */
#include "platform/framework/IPlugAPIBase.h"

#include <algorithm>

namespace kelvane {
namespace {
// Building a std::string from a null pointer is undefined, so a missing name becomes empty text.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }
}  // namespace

IPlugAPIBase::IPlugAPIBase(const PluginConfig& config)
    : mPluginName(Text(config.pluginName)),
      mProductName(Text(config.productName)),
      mMakerName(Text(config.makerName)),
      mBundleId(Text(config.bundleId)),
      mAppGroupId(Text(config.appGroupId)),
      mPresetNames(static_cast<size_t>(std::max(config.presetCount, 0)), std::string("empty")),
      mParamCount(std::max(config.paramCount, 0)),
      mVendorVersion(config.vendorVersion),
      mUniqueId(config.uniqueId),
      mManufacturerId(config.manufacturerId),
      mPluginKind(config.pluginKind),
      mStateChunks(config.stateChunks),
      mHasEditor(config.hasEditor),
      mEditorWidth(config.editorWidth),
      mEditorHeight(config.editorHeight),
      mMinWidth(std::min(config.minWidth, config.maxWidth)),
      mMaxWidth(std::max(config.minWidth, config.maxWidth)),
      mMinHeight(std::min(config.minHeight, config.maxHeight)),
      mMaxHeight(std::max(config.minHeight, config.maxHeight)),
      mHostResize(config.hostResize) {}

bool IPlugAPIBase::ConstrainEditorSize(int& width, int& height) const {
  // Tested before the clamps overwrite the arguments: with widths limited to 400-800, a width of
  // 900 becomes 800 and the result is false.
  const bool inside = width >= mMinWidth && width <= mMaxWidth && height >= mMinHeight && height <= mMaxHeight;
  width = std::clamp(width, mMinWidth, mMaxWidth);
  height = std::clamp(height, mMinHeight, mMaxHeight);
  return inside;
}

}  // namespace kelvane
