/*
 * Reads the accepted channel layouts from the config text, takes the largest channel count from
 * them, and supplies the default pass-through audio callback.
 */
#include "platform/framework/IPlugProcessor.h"

#include <algorithm>
#include <cstdlib>

namespace kelvane {

std::vector<ChannelIOConfig> ParseChannelIO(const char* text) {
  std::vector<ChannelIOConfig> configs;
  if (text == nullptr) return configs;
  const char* p = text;
  while (*p != '\0') {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    char* end = nullptr;
    const long inputs = std::strtol(p, &end, 10);
    // Malformed text ends the parse but keeps what was read: "1-1 x 2-2" gives only 1-1.
    if (end == p || *end != '-') break;
    p = end + 1;
    const long outputs = std::strtol(p, &end, 10);
    if (end == p) break;
    p = end;
    // An out-of-range pair is skipped and parsing goes on: "1-1 65-2 2-2" gives 1-1 and 2-2.
    if (inputs >= 0 && outputs >= 0 && inputs <= 64 && outputs <= 64) {
      configs.push_back({static_cast<int>(inputs), static_cast<int>(outputs)});
    }
  }
  return configs;
}

IPlugProcessor::IPlugProcessor(const PluginConfig& config)
    : mChannelIO(ParseChannelIO(config.channelIO)), mLatency(config.latency) {
  for (const ChannelIOConfig& io : mChannelIO) mMaxChannels = std::max({mMaxChannels, io.inputs, io.outputs});
}

void IPlugProcessor::ProcessBlock(double** inputs, double** outputs, int nFrames) {
  for (int c = 0; c < mOutChansConnected; ++c) {
    // A shared buffer already holds the result; a negative nFrames copies nothing.
    if (inputs[c] != outputs[c]) std::copy(inputs[c], inputs[c] + std::max(nFrames, 0), outputs[c]);
  }
}

}  // namespace kelvane
