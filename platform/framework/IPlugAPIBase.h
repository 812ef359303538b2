/*
 * Holds the plug-in's configured facts as private members filled once by the constructor; with no
 * setters here, the getters give the same answers for the object's whole life.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/framework/IEditorDelegate.h"
#include "platform/framework/PluginConfig.h"

namespace kelvane {

// What every plug-in API wrapper shares: identity, presets and the editor's sizes.
class IPlugAPIBase : public IEditorDelegate {
 public:
  explicit IPlugAPIBase(const PluginConfig& config);

  const std::string& GetPluginName() const { return mPluginName; }
  const std::string& GetProductName() const { return mProductName; }
  const std::string& GetMakerName() const { return mMakerName; }
  int GetPluginVersion() const { return mVendorVersion; }
  int GetUniqueID() const { return mUniqueId; }
  int GetManufacturerID() const { return mManufacturerId; }
  int GetPluginKind() const { return mPluginKind; }
  bool IsInstrument() const { return mPluginKind == kInstrumentKind; }
  int NParams() const { return mParamCount; }
  int NPresets() const { return static_cast<int>(mPresetNames.size()); }
  // at() checks the range: an index outside 0 to NPresets() - 1 throws std::out_of_range, a
  // negative one too, because the cast makes it huge.
  const std::string& GetPresetName(int index) const { return mPresetNames.at(static_cast<size_t>(index)); }
  bool DoesStateChunks() const { return mStateChunks; }
  bool HasEditor() const { return mHasEditor; }
  int GetEditorWidth() const { return mEditorWidth; }
  int GetEditorHeight() const { return mEditorHeight; }
  int GetMinWidth() const { return mMinWidth; }
  int GetMaxWidth() const { return mMaxWidth; }
  int GetMinHeight() const { return mMinHeight; }
  int GetMaxHeight() const { return mMaxHeight; }
  bool GetHostResizable() const { return mHostResize; }

  // Clamps a proposed editor size into the limits; true when it was already inside.
  bool ConstrainEditorSize(int& width, int& height) const;

 private:
  // The text is copied out of the config, so these strings do not depend on its pointers
  // afterwards.
  std::string mPluginName;
  std::string mProductName;
  std::string mMakerName;
  std::string mBundleId;
  std::string mAppGroupId;
  // One entry per configured preset, each "empty"; the size doubles as the preset count.
  std::vector<std::string> mPresetNames;
  int mParamCount;
  int mVendorVersion;
  int mUniqueId;
  int mManufacturerId;
  int mPluginKind;
  bool mStateChunks;
  bool mHasEditor;
  // Kept as configured, not clamped into the limits below.
  int mEditorWidth;
  int mEditorHeight;
  // The constructor orders each pair so that min <= max, which std::clamp needs.
  int mMinWidth;
  int mMaxWidth;
  int mMinHeight;
  int mMaxHeight;
  bool mHostResize;
};

}  // namespace kelvane
