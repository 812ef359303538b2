/*
 * Implements the objects a plug-in calls back into: the host context, the edit handler, a byte
 * stream and the parameter changes of a block. The stream has a single position shared by reading,
 * writing and seeking, so state just written can be read only after seeking back. ParameterChanges
 * lends out pointers to its own fixed queues, which Set fills and Clear releases for the next
 * block.
 */
#include "HostObjects.h"

#include <algorithm>
#include <cstring>

namespace kelvane::hosts {

using Steinberg::int32;
using Steinberg::int64;
using Steinberg::tresult;

tresult PLUGIN_API HostApplication::getName(Steinberg::Vst::String128 name) {
  const char text[] = "Kelvane conformance host";
  // sizeof counts the terminator, so it is copied too. Widening char by char is enough because the
  // text is ASCII.
  for (std::size_t i = 0; i < sizeof(text); ++i) name[i] = static_cast<Steinberg::char16>(text[i]);
  return Steinberg::kResultOk;
}

// Refuses every class, so a plug-in that asks the host for a message object has to manage without
// one.
tresult PLUGIN_API HostApplication::createInstance(Steinberg::TUID, Steinberg::TUID, void** obj) {
  *obj = nullptr;
  return Steinberg::kResultFalse;
}

tresult PLUGIN_API ComponentHandler::beginEdit(Steinberg::Vst::ParamID) { return Steinberg::kResultOk; }
tresult PLUGIN_API ComponentHandler::performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) {
  return Steinberg::kResultOk;
}
tresult PLUGIN_API ComponentHandler::endEdit(Steinberg::Vst::ParamID) { return Steinberg::kResultOk; }
tresult PLUGIN_API ComponentHandler::restartComponent(int32) {
  ++restarts;
  return Steinberg::kResultOk;
}

// Reading short is still a success: with 10 bytes and position 8, a request for 4 copies 2, and
// the next one copies 0. Callers learn this only from numBytesRead.
tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  if (numBytes < 0 || (numBytes > 0 && buffer == nullptr)) return Steinberg::kInvalidArgument;
  // The subtraction relies on position never exceeding data.size(). Code that shrinks data
  // directly must move position as well, or the unsigned result wraps.
  const std::size_t count = std::min(static_cast<std::size_t>(numBytes), data.size() - position);
  if (count > 0) std::memcpy(buffer, data.data() + position, count);
  position += count;
  if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(count);
  return Steinberg::kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytes < 0 || (numBytes > 0 && buffer == nullptr)) return Steinberg::kInvalidArgument;
  const auto count = static_cast<std::size_t>(numBytes);
  // Grows only when the write runs past the end: 4 bytes at position 8 of 10 give 12. A write
  // inside the data overwrites and keeps the tail.
  if (data.size() < position + count) data.resize(position + count);
  if (count > 0) std::memcpy(data.data() + position, buffer, count);
  position += count;
  if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
  return Steinberg::kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  // Any mode other than current or end counts from the start.
  int64 base = 0;
  if (mode == Steinberg::IBStream::kIBSeekCur) base = static_cast<int64>(position);
  if (mode == Steinberg::IBStream::kIBSeekEnd) base = static_cast<int64>(data.size());
  const int64 target = base + pos;
  if (target < 0) return Steinberg::kInvalidArgument;
  position = static_cast<std::size_t>(target);
  // Seeking past the end appends zeros, which keeps position within data; going to 16 in a 10-byte
  // stream adds six.
  if (position > data.size()) data.resize(position);
  if (result != nullptr) *result = target;
  return Steinberg::kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos) {
  if (pos == nullptr) return Steinberg::kInvalidArgument;
  *pos = static_cast<int64>(position);
  return Steinberg::kResultOk;
}

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, Steinberg::Vst::ParamValue& value) {
  if (index < 0 || index >= getPointCount()) return Steinberg::kResultFalse;
  sampleOffset = points[static_cast<std::size_t>(index)].offset;
  value = points[static_cast<std::size_t>(index)].value;
  return Steinberg::kResultOk;
}

// Appends without sorting or merging, so callers must add points in ascending offset order, and a
// repeated offset yields a second point.
tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, Steinberg::Vst::ParamValue value, int32& index) {
  index = getPointCount();
  points.push_back({sampleOffset, value});
  return Steinberg::kResultOk;
}

Steinberg::Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
  if (index < 0 || index >= used_) return nullptr;
  return &queues_[index];
}

// Returns the existing queue for a known id, so a parameter has at most one queue per block.
Steinberg::Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const Steinberg::Vst::ParamID& id,
                                                                                int32& index) {
  for (int32 i = 0; i < used_; ++i) {
    if (queues_[i].id == id) {
      index = i;
      return &queues_[i];
    }
  }
  // 4 is the length of queues_ and must change with it. When full, index is left untouched.
  if (used_ == 4) return nullptr;
  index = used_;
  queues_[used_].id = id;
  // Clear resets only the count, so points from an earlier block are still here and would be
  // replayed.
  queues_[used_].points.clear();
  return &queues_[used_++];
}

void ParameterChanges::Clear() { used_ = 0; }

// First index receives the queue's place, then the point's; neither is used. A fifth distinct
// parameter is dropped without notice.
void ParameterChanges::Set(Steinberg::Vst::ParamID id, int32 offset, Steinberg::Vst::ParamValue value) {
  int32 index = 0;
  if (auto* queue = addParameterData(id, index)) queue->addPoint(offset, value, index);
}

// Encodes each 16-bit unit on its own as one to three bytes: 0xE9 becomes C3 A9, and 0x20AC
// becomes E2 82 AC.
std::string Utf8(const Steinberg::char16* text, int maxUnits) {
  std::string out;
  for (int i = 0; i < maxUnits && text[i] != 0; ++i) {
    const auto unit = static_cast<std::uint32_t>(static_cast<std::uint16_t>(text[i]));
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (unit < 0x800) {
      out += static_cast<char>(0xC0 | (unit >> 6));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (unit >> 12));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return out;
}

}  // namespace kelvane::hosts
