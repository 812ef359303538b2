#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::meter_tool {

// Where a channel plays, as far as loudness cares: BS.1770 weighs the surrounds by +1.5 dB and
// leaves the LFE out; every other place counts once.
enum class Speaker { Mono, Left, Right, Centre, Lfe, LeftSurround, RightSurround, Other };

// "L", "R", "C", "LFE", "Ls", "Rs"; a mono file's one channel is "M", another place "ch N".
std::string SpeakerName(Speaker speaker, int index);

// The channels of a file and where the layout came from.
struct ChannelLayout {
  std::vector<Speaker> speakers;
  // "" for mono and stereo, "the file's channel map" or "the standard order for N channels".
  std::string source;
  std::string Name(int channel) const { return SpeakerName(speakers[static_cast<size_t>(channel)], channel); }
};

// The file's own map when it gives one for every channel, else the standard order
// (L R C; L R Ls Rs; L R C Ls Rs; L R C LFE Ls Rs, and further channels once each).
ChannelLayout ResolveLayout(int channels, const std::vector<Speaker>& fromFile);

// The speakers of a WAVE_FORMAT_EXTENSIBLE channel mask, lowest bit first; empty when the
// mask does not name exactly `channels` places.
std::vector<Speaker> SpeakersFromWaveMask(uint32_t mask, int channels);

}  // namespace kelvane::meter_tool
