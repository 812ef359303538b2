/*
 * Assigns a speaker to each channel of a file, from a channel map or by a standard order, and
 * gives speakers their short names. SpeakersFromWaveMask turns a WAV mask into a list that
 * ResolveLayout can take as the file's map.
 */
#include "tools/kelvane-meter/ChannelLayout.h"

#include <bit>

namespace kelvane::meter_tool {

std::string SpeakerName(Speaker speaker, int index) {
  switch (speaker) {
    case Speaker::Mono: return "M";
    case Speaker::Left: return "L";
    case Speaker::Right: return "R";
    case Speaker::Centre: return "C";
    case Speaker::Lfe: return "LFE";
    case Speaker::LeftSurround: return "Ls";
    case Speaker::RightSurround: return "Rs";
    case Speaker::Other: break;
  }
  return "ch " + std::to_string(index + 1);
}

ChannelLayout ResolveLayout(int channels, const std::vector<Speaker>& fromFile) {
  using S = Speaker;
  ChannelLayout layout;
  if (channels == 1) {
    layout.speakers = {S::Mono};
    return layout;
  }
  // An empty or mismatched map falls through to the standard order, and a stereo file is left and
  // right whatever its map says.
  if (static_cast<int>(fromFile.size()) == channels && channels > 2) {
    layout.speakers = fromFile;
    layout.source = "the file's channel map";
    return layout;
  }
  switch (channels) {
    case 2: layout.speakers = {S::Left, S::Right}; break;
    case 3: layout.speakers = {S::Left, S::Right, S::Centre}; break;
    case 4: layout.speakers = {S::Left, S::Right, S::LeftSurround, S::RightSurround}; break;
    case 5: layout.speakers = {S::Left, S::Right, S::Centre, S::LeftSurround, S::RightSurround}; break;
    default:
      layout.speakers = {S::Left, S::Right, S::Centre, S::Lfe, S::LeftSurround, S::RightSurround};
      // Cuts or extends the six places to the count: 8 channels get two more marked Other.
      layout.speakers.resize(static_cast<size_t>(channels), S::Other);
      break;
  }
  if (channels > 2) layout.source = "the standard order for " + std::to_string(channels) + " channels";
  return layout;
}

std::vector<Speaker> SpeakersFromWaveMask(uint32_t mask, int channels) {
  using S = Speaker;
  // A partial map would shift speakers onto wrong channels, so it is dropped whole.
  if (std::popcount(mask) != channels) return {};
  // The mask's bits in order: front left, right, centre, LFE, back left, right, then the others.
  constexpr S kBits[] = {S::Left,  S::Right, S::Centre, S::Lfe,          S::LeftSurround, S::RightSurround,
                         S::Other, S::Other, S::Other,  S::LeftSurround, S::RightSurround};
  std::vector<Speaker> speakers;
  // Channels follow the bits upwards: 0x33 gives left, right, left surround, right surround.
  for (int bit = 0; bit < 32; ++bit)
    if (mask & (1u << bit)) speakers.push_back(bit < 11 ? kBits[bit] : S::Other);
  return speakers;
}

}  // namespace kelvane::meter_tool
