// Saved state under arbitrary bytes and streams that fail, deliver less, claim more, never
// end, or seek and tell wrongly. Whatever the stream does: setState terminates with
// kResultOk or kResultFalse, sets the Bypass parameter to off or on or leaves it, and
// touches nothing of the audio side, the meter or the Float setting; getState still writes
// the four bytes of the audio path's bypass flag. With an honest stream the outcome is
// exact: the first four bytes decide, as a little-endian int32 above zero meaning on.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/FuzzHost.h"
#include "tests/support/ReadingsRange.h"

namespace {

using namespace kelvane::vst3;
using kelvane::fuzz::FuzzInput;
using kelvane::fuzz::FuzzStream;

constexpr ParamID kBypassId = 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  IPluginFactory* factory = kelvane::GetModuleFactory();
  kelvane::testing::Instance instance;
  FUZZ_CHECK(instance.Create(factory), "no instance");
  kelvane::KelvaneMeter* meter = kelvane::KelvaneMeter::FromUnknown(instance.component);
  FUZZ_CHECK(meter != nullptr, "not our meter");

  // Optionally a running instance with the audio path bypassed and some measurements.
  bool audioBypassed = false;
  if (in.Bool()) {
    FUZZ_CHECK(instance.Prepare(2, kSample64, 64), "prepare");
    audioBypassed = in.Bool();
    kelvane::testing::ParamChanges changes = kelvane::testing::BypassChange(audioBypassed ? 1.0 : 0.0);
    double l[64], r[64], ol[64], orr[64];
    for (int i = 0; i < 64; ++i) l[i] = r[i] = 0.25 * (i % 7);
    void* ins[2] = {l, r};
    void* outs[2] = {ol, orr};
    if (!audioBypassed) instance.Process(kSample64, 64, ins, outs, 2, 2, nullptr);
    instance.Process(kSample64, 64, ins, outs, 2, 2, &changes);
  }
  if (in.Bool()) meter->model.floatScale = false;
  const kelvane::MeterReadings readings = meter->model.publishedReadings.Load();
  const bool floatScale = meter->model.floatScale;

  for (int round = 0; round < 8 && !in.Empty(); ++round) {
    const bool honest = (in.Byte() & 3) == 0;
    const size_t length = static_cast<size_t>(in.Range(0, 300));
    std::vector<uint8_t> content(length);
    for (uint8_t& b : content) b = in.Byte();
    FuzzStream stream(content, &in);
    stream.honest = honest;
    const ParamValue before = instance.controller->getParamNormalized(kBypassId);

    const bool component = in.Bool();
    const tresult result =
        component ? instance.component->setState(&stream) : instance.controller->setComponentState(&stream);
    const ParamValue after = instance.controller->getParamNormalized(kBypassId);
    FUZZ_CHECK(result == kResultOk || result == kResultFalse, "setState returned %d", result);
    FUZZ_CHECK(after == 0.0 || after == 1.0 || after == before, "Bypass parameter became %g", after);
    if (result != kResultOk) FUZZ_CHECK(after == before, "a refused state changed the Bypass parameter");
    FUZZ_CHECK(stream.reads <= (1 << 17), "%d reads of one state", stream.reads);
    if (honest && stream.reads > 0) {  // the component's setState; the controller's reads nothing
      if (length >= 4) {
        int32_t saved;
        std::memcpy(&saved, content.data(), 4);
        FUZZ_CHECK(result == kResultOk, "a four-byte state was refused");
        FUZZ_CHECK(after == (saved > 0 ? 1.0 : 0.0), "saved %d restored Bypass %g", saved, after);
      }
    }

    // A loaded flag becomes the audio path's; a save writes the audio path's flag.
    if (component && result == kResultOk) audioBypassed = after == 1.0;
    FuzzStream out({}, &in);
    out.honest = true;
    FUZZ_CHECK(instance.component->getState(&out) == kResultOk, "getState failed");
    const uint8_t expected[4] = {static_cast<uint8_t>(audioBypassed ? 1 : 0), 0, 0, 0};
    FUZZ_CHECK(out.written.size() == 4 && std::memcmp(out.written.data(), expected, 4) == 0, "getState wrote %zu bytes",
               out.written.size());
    // And a save into a failing stream reports something sensible.
    FuzzStream bad({}, &in);
    const tresult saveResult = instance.component->getState(&bad);
    FUZZ_CHECK(saveResult == kResultOk || saveResult == kResultFalse, "getState returned %d", saveResult);
  }

  const kelvane::MeterReadings now = meter->model.publishedReadings.Load();
  FUZZ_CHECK(std::memcmp(&now, &readings, sizeof now) == 0, "state calls changed the readings");
  FUZZ_CHECK(meter->model.floatScale == floatScale, "state calls changed Float");
  FUZZ_CHECK(meter->model.resetRequested.load() == 0, "state calls requested a reset");
  instance.Destroy();
  factory->release();
  return 0;
}
