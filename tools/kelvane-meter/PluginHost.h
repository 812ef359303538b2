#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/MeterReadings.h"

namespace kelvane::meter_tool {

// One instance of the plug-in, created through the module's own factory and driven the
// way a host drives it: initialise, bus arrangement, processing setup at the file's rate,
// activation, then process calls with 32- or 64-bit buffers. The readings come from the
// instance itself, as its editor reads them.
class PluginHost {
 public:
  struct Setup {
    double sampleRate = 48000.0;
    int channels = 2;  // 1: mono insert, 2: stereo insert
    int maxBlockSize = 512;
    bool doublePrecision = false;
  };

  PluginHost();
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // False with `error` set when the plug-in refuses a step.
  bool Start(const Setup& setup, std::string& error);
  // One block of at most maxBlockSize frames; right is ignored for a mono insert.
  bool Process(const float* left, const float* right, int frames, std::string& error);
  MeterReadings Readings() const;
  // The editor's Float box.
  void SetFloatScale(bool on);
  // Opens the plug-in's editor offscreen and draws one frame at `scale`: straight RGBA bytes of
  // 260 x 820 times `scale` pixels, or that frame encoded as PNG.
  bool EditorFrame(int scale, std::vector<uint8_t>& rgba, std::string& error);
  bool EditorPicture(int scale, std::string& png, std::string& error);
  // Switches processing off and releases the instance (also done by the destructor).
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvane::meter_tool
