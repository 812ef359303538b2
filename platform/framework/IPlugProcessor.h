#pragma once

#include <atomic>
#include <vector>

#include "platform/framework/PluginConfig.h"

namespace kelvane {

// One accepted I/O configuration: channel counts of the main input and output bus.
struct ChannelIOConfig {
  int inputs = 0;
  int outputs = 0;
};

// Parses "1-1 2-2" style text: configurations separated by spaces, each "inputs-outputs".
std::vector<ChannelIOConfig> ParseChannelIO(const char* text);

// The audio side of a plug-in: the callbacks a plug-in overrides and what they may ask.
class IPlugProcessor {
 public:
  explicit IPlugProcessor(const PluginConfig& config);
  virtual ~IPlugProcessor() = default;
  IPlugProcessor(const IPlugProcessor&) = delete;
  IPlugProcessor& operator=(const IPlugProcessor&) = delete;

  // Audio thread, once per block that is not bypassed. Two input and two output
  // channel pointers (more when a configuration has more channels), each valid
  // for nFrames samples; nFrames may be 0. Runs with flush-to-zero and
  // denormals-are-zero set where the processor has them. The default passes audio through.
  virtual void ProcessBlock(double** inputs, double** outputs, int nFrames);

  // Main thread: after every accepted setupProcessing and when processing is switched off.
  virtual void OnReset() {}

  // True when ProcessBlock leaves every connected output channel equal to its input
  // channel, as an analyser does. The framework may then give it its input buffers as
  // outputs, and passes 32-bit host samples on itself instead of converting them back.
  bool PassesAudioUnchanged() const { return mPassesAudioUnchanged; }

  double GetSampleRate() const { return mSampleRate; }
  int GetBlockSize() const { return mBlockSize; }
  int GetLatency() const { return mLatency; }
  int NInChansConnected() const { return mInChansConnected; }
  int NOutChansConnected() const { return mOutChansConnected; }
  bool GetBypassed() const { return mBypassed.load(std::memory_order_relaxed); }
  int MaxNChannels() const { return mMaxChannels; }
  const std::vector<ChannelIOConfig>& ChannelIOConfigs() const { return mChannelIO; }

 protected:
  void SetSampleRate(double sampleRate) { mSampleRate = sampleRate; }
  void SetBlockSize(int blockSize) { mBlockSize = blockSize; }
  void SetChannelsConnected(int inputs, int outputs) {
    mInChansConnected = inputs;
    mOutChansConnected = outputs;
  }
  void SetBypassed(bool bypassed) { mBypassed.store(bypassed, std::memory_order_relaxed); }
  // Set once by the plug-in's constructor, before any processing.
  void SetPassesAudioUnchanged(bool unchanged) { mPassesAudioUnchanged = unchanged; }

 private:
  std::vector<ChannelIOConfig> mChannelIO;
  int mMaxChannels = 0;
  int mLatency = 0;
  double mSampleRate = 48000.0;
  int mBlockSize = 0;
  int mInChansConnected = 0;
  int mOutChansConnected = 0;
  bool mPassesAudioUnchanged = false;
  std::atomic<bool> mBypassed{false};  // written by the audio thread, read by state saves
};

}  // namespace kelvane
