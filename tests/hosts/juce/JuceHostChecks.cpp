/*
 * Drives one VST3 bundle through JUCE's hosting classes and compares what the host sees with the
 * expected identity, layouts, audio, state and editor size. RunJuceHostChecks scans the bundle,
 * creates one instance and hands it from section to section, so each section must leave it in
 * stereo and with bypass off for the next. Results go through CheckLog, which counts them and
 * prints the failures. A failed check does not end the run unless the following steps need what it
 * tested, such as an instance or a parameter. The bypass section also creates further instances
 * and loads them with state blobs saved from the first.
 */
#include "JuceHostChecks.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/hosts/ExpectedIdentity.h"
#include "tests/hosts/TestSignal.h"

namespace kelvane::hosts {

// Returns ok unchanged, so a caller can both record a check and use it as the condition for going
// on. The text in what is printed on failure alone, which is why messages describe the bad
// outcome. Flushing at once keeps earlier failures visible if the plug-in later brings the process
// down.
bool CheckLog::Check(bool ok, const juce::String& what) {
  ++checks_;
  if (!ok) {
    ++failures_;
    std::printf("FAIL [%s] %s\n", section_.toRawUTF8(), what.toRawUTF8());
    std::fflush(stdout);
  }
  return ok;
}

// The name is also kept as the tag in front of later failures, until the next section replaces it.
void CheckLog::Section(const juce::String& name) {
  section_ = name;
  std::printf("-- %s\n", name.toRawUTF8());
  std::fflush(stdout);
}

namespace {

using juce::AudioChannelSet;
using juce::AudioPluginInstance;
using juce::String;
using Layout = juce::AudioProcessor::BusesLayout;

// The quotes make an empty name or a stray space visible in a failure line.
String Quoted(const String& text) { return "\"" + text + "\""; }

// A group size of 1 puts a space between bytes, so the bytes 1 and 171 print as 01 AB; no bytes
// give an empty string.
String Hex(const void* data, size_t size) { return String::toHexString(data, static_cast<int>(size), 1).toUpperCase(); }

// JUCE identifies a VST3 class by two hashes of its class id: one over the four words, one
// over the 16 bytes as the module reports them. Both come from the expected id here.
int HashOfWords(const std::uint32_t (&words)[4]) {
  // Unsigned arithmetic lets the hash wrap at 32 bits without undefined behaviour. The words 1, 2,
  // 3, 4 give 1, then 33, 1026 and 31810. Order matters, so swapped words give another hash.
  std::uint32_t value = 0;
  for (std::uint32_t word : words) value = value * 31u + word;
  return static_cast<int>(value);
}

// The cast from char carries the sign where char is signed, so a byte of 0xFF adds -1 modulo 2^32
// rather than 255. The bytes 0x01, 0xFF then give 31 - 1 = 30. Casting through an unsigned char
// first would change the result for bytes from 0x80 up.
int HashOfBytes(const Steinberg::TUID& tuid) {
  std::uint32_t value = 0;
  for (char byte : tuid) value = value * 31u + static_cast<std::uint32_t>(byte);
  return static_cast<int>(value);
}

// Checks what the scan alone reports, before an instance exists. No check here stops the others,
// so a single run lists each field that differs.
void CheckDescription(const juce::PluginDescription& desc, CheckLog& log) {
  log.Check(desc.pluginFormatName == "VST3", "format " + Quoted(desc.pluginFormatName));
  log.Check(desc.name == kClassName, "name " + Quoted(desc.name));
  log.Check(desc.manufacturerName == kVendor, "manufacturer " + Quoted(desc.manufacturerName));
  // The second condition also pins the expected constant itself: changing kSubCategories so that
  // it no longer names Analyzer fails here, even if the plug-in was changed to match.
  log.Check(desc.category == kSubCategories && desc.category.contains("Analyzer"), "category " + Quoted(desc.category));
  log.Check(desc.version == kVersion, "version " + Quoted(desc.version));
  log.Check(!desc.isInstrument, "listed as an instrument");
  log.Check(desc.numInputChannels == 2 && desc.numOutputChannels == 2,
            "channels at first " + String(desc.numInputChannels) + " in / " + String(desc.numOutputChannels) +
                " out, expected 2 / 2");

  const Steinberg::FUID fuid(kClassIdWords[0], kClassIdWords[1], kClassIdWords[2], kClassIdWords[3]);
  Steinberg::TUID tuid;
  fuid.toTUID(tuid);
  // The byte order of a TUID depends on how the interface headers were configured, so it is
  // compared with the Linux bytes first. HashOfBytes below works on this same array, and a wrong
  // layout would shift its result too.
  log.Check(std::memcmp(tuid, kClassIdLinuxBytes, 16) == 0,
            "the interface headers lay the expected class id out as " + Hex(tuid, 16));
  // Room for the 32 hex digits of a 16-byte id and the terminating null.
  char idString[33] = {};
  fuid.toString(idString);
  log.Check(String(idString) == kClassIdString, "class id string " + String(idString));
  log.Check(desc.uniqueId == HashOfWords(kClassIdWords), "class id words: uniqueId " +
                                                             String::toHexString(desc.uniqueId) + ", expected " +
                                                             String::toHexString(HashOfWords(kClassIdWords)));
  log.Check(desc.deprecatedUid == HashOfBytes(tuid), "class id bytes: deprecatedUid " +
                                                         String::toHexString(desc.deprecatedUid) + ", expected " +
                                                         String::toHexString(HashOfBytes(tuid)));
}

// Builds a layout with exactly one bus each way, the same shape CheckLayouts requires of the
// plug-in.
Layout MakeLayout(const AudioChannelSet& in, const AudioChannelSet& out) {
  Layout layout;
  layout.inputBuses.add(in);
  layout.outputBuses.add(out);
  return layout;
}

// Gives channel counts of the main buses, not speaker arrangements, so two different layouts with
// equal counts read the same in a message.
String Describe(const Layout& layout) {
  return String(layout.getMainInputChannels()) + " in / " + String(layout.getMainOutputChannels()) + " out";
}

// Asks about each layout twice, first as a query and then by applying it, because a host may rely
// on either answer. The instance is left in stereo for the sections that follow.
void CheckLayouts(AudioPluginInstance& plugin, CheckLog& log) {
  log.Check(plugin.getBusCount(true) == 1 && plugin.getBusCount(false) == 1,
            "bus count " + String(plugin.getBusCount(true)) + " in / " + String(plugin.getBusCount(false)) +
                " out, expected one main bus each way");
  log.Check(plugin.getMainBusNumInputChannels() == 2 && plugin.getMainBusNumOutputChannels() == 2,
            "starts with " + Describe(plugin.getBusesLayout()) + ", expected stereo");

  struct Case {
    AudioChannelSet in, out;
    bool accepted;
  };
  // The order lets a refusal be told from a change: stereo has just been applied when the two
  // mixed layouts are tried, so a wrongly applied one shows up against it.
  const Case cases[] = {
      {AudioChannelSet::mono(), AudioChannelSet::mono(), true},
      {AudioChannelSet::stereo(), AudioChannelSet::stereo(), true},
      {AudioChannelSet::mono(), AudioChannelSet::stereo(), false},
      {AudioChannelSet::stereo(), AudioChannelSet::mono(), false},
  };
  for (const Case& c : cases) {
    const Layout layout = MakeLayout(c.in, c.out);
    // Read before the attempt, because a refused layout must leave the plug-in exactly as it was.
    // For mono in and stereo out, before is the stereo layout from the previous case, and after
    // must equal it.
    const Layout before = plugin.getBusesLayout();
    const String name = Describe(layout);
    // The wording is reversed on purpose: the message appears on a mismatch, so an expected
    // acceptance is reported as refused and an expected refusal as accepted.
    log.Check(plugin.checkBusesLayoutSupported(layout) == c.accepted,
              name + (c.accepted ? " refused" : " accepted") + " by checkBusesLayoutSupported");
    const bool applied = plugin.setBusesLayout(layout);
    log.Check(applied == c.accepted, name + (c.accepted ? " refused" : " accepted") + " by setBusesLayout");
    const Layout after = plugin.getBusesLayout();
    log.Check(c.accepted ? after == layout : after == before,
              "after setting " + name + " the layout is " + Describe(after));
  }
  // CheckProcessing starts with two-channel buffers and needs this layout whatever the cases above
  // did.
  log.Check(plugin.setBusesLayout(MakeLayout(AudioChannelSet::stereo(), AudioChannelSet::stereo())),
            "stereo could not be set back");
}

// Block sizes a host really sends: full blocks, odd remainders, one frame, and empty blocks.
std::vector<int> BlockSizes(int maxBlock) {
  // For a maximum of 64 this gives 64, 0, 1, 33, 0, 63, 17, 64. The remainder keeps the odd size
  // within small maximums, so no entry exceeds a maxBlock of 1 or more; 0 is not allowed, as it
  // would divide by zero.
  return {maxBlock, 0, 1, maxBlock / 2 + 1, 0, maxBlock - 1, 17 % maxBlock, maxBlock};
}

// Runs blocks of varying sizes (0 included) through the plug-in and checks the audio comes
// out bit for bit as it went in.
template <typename Sample>
void CheckPassThrough(AudioPluginInstance& plugin, int channels, int maxBlock, const String& label, CheckLog& log,
                      bool bypassed = false) {
  // The storage is sized once for the largest block, and shorter blocks use its front. The channel
  // vectors must not be resized afterwards, because the pointers collected below refer to their
  // data.
  std::vector<std::vector<Sample>> audio(static_cast<size_t>(channels),
                                         std::vector<Sample>(static_cast<size_t>(maxBlock)));
  std::vector<std::vector<Sample>> expected = audio;
  std::vector<Sample*> pointers;
  for (auto& channel : audio) pointers.push_back(channel.data());
  juce::MidiBuffer midi;
  std::uint32_t seed = 1;
  int blockIndex = 0;
  for (int frames : BlockSizes(maxBlock)) {
    for (int ch = 0; ch < channels; ++ch) {
      // The seed goes up for each channel and block: in stereo the first block uses 1 and 2, the
      // next 3 and 4. Swapped channels or a repeated earlier block can therefore be noticed, which
      // one shared signal would hide.
      FillTestSignal(audio[static_cast<size_t>(ch)].data(), frames, seed++);
      // Copied before processing, since the plug-in works in place and overwrites the input.
      expected[static_cast<size_t>(ch)] = audio[static_cast<size_t>(ch)];
    }
    // The buffer refers to the memory in audio and owns none of it, so the plug-in's output is
    // read back from the same vectors. With 0 frames the call is still made, but there is nothing
    // to compare.
    juce::AudioBuffer<Sample> buffer(pointers.data(), channels, frames);
    if (bypassed) {
      plugin.processBlockBypassed(buffer, midi);
    } else {
      plugin.processBlock(buffer, midi);
    }
    for (int ch = 0; ch < channels; ++ch) {
      const Sample* out = audio[static_cast<size_t>(ch)].data();
      const Sample* in = expected[static_cast<size_t>(ch)].data();
      // A negative result means the channel is unchanged; otherwise it is the index of the first
      // frame that differs.
      const int i = FirstDifference(out, in, frames);
      if (i >= 0) {
        log.Check(false, label + ": block " + String(blockIndex) + " of " + String(frames) + " frames, channel " +
                             String(ch) + " frame " + String(i) + " changed: in " + DescribeSample(in[i]) + ", out " +
                             DescribeSample(out[i]));
        // Stops at the first difference, so one fault does not print a line per channel and block.
        // A run thus counts as a single check, either this failure or the success after the loop.
        return;
      }
    }
    ++blockIndex;
  }
  log.Check(true, label);
}

// Releasing comes first because the precision has to be chosen while the plug-in is not prepared.
// In CheckProcessing the precision is the only thing that changes between neighbouring runs, and
// it must still lead to a full new setup.
void Prepare(AudioPluginInstance& plugin, juce::AudioProcessor::ProcessingPrecision precision, double rate,
             int maxBlock) {
  plugin.releaseResources();
  plugin.setProcessingPrecision(precision);
  plugin.prepareToPlay(rate, maxBlock);
}

void CheckProcessing(AudioPluginInstance& plugin, CheckLog& log) {
  log.Check(plugin.supportsDoublePrecisionProcessing(), "64-bit processing not offered");
  const double rates[] = {44100.0, 48000.0, 96000.0};
  const auto precisions = {juce::AudioProcessor::singlePrecision, juce::AudioProcessor::doublePrecision};
  for (double rate : rates) {
    // Doubling from 64 to 4096 gives 7 sizes; with 3 rates and 2 precisions that is 42 setups on
    // the same instance, each running the 8 blocks of BlockSizes.
    for (int maxBlock = 64; maxBlock <= 4096; maxBlock *= 2) {
      for (auto precision : precisions) {
        const bool isDouble = precision == juce::AudioProcessor::doublePrecision;
        const String label = String(static_cast<int>(rate)) + " Hz, blocks up to " + String(maxBlock) + ", " +
                             (isDouble ? "64" : "32") + "-bit";
        Prepare(plugin, precision, rate, maxBlock);
        // Confirms the setup before the audio is compared, so a later failure under this label
        // really belongs to this rate and block size.
        log.Check(plugin.getSampleRate() == rate && plugin.getBlockSize() == maxBlock, label + ": not prepared");
        if (isDouble) {
          CheckPassThrough<double>(plugin, 2, maxBlock, label, log);
        } else {
          CheckPassThrough<float>(plugin, 2, maxBlock, label, log);
        }
        // Checked after processing in each setup, because latency and tail could depend on rate,
        // block size or precision. A pass-through must report zero for both.
        log.Check(plugin.getLatencySamples() == 0, label + ": latency " + String(plugin.getLatencySamples()));
        log.Check(plugin.getTailLengthSeconds() == 0.0,
                  label + ": tail " + String(plugin.getTailLengthSeconds()) + " s");
      }
    }
  }
  // The bus layout is changed next, and VST3 allows that only while the component is inactive.
  plugin.releaseResources();

  // A mono track.
  const Layout mono = MakeLayout(AudioChannelSet::mono(), AudioChannelSet::mono());
  // If mono is refused, the one-channel runs are skipped, as their buffers would not fit the
  // plug-in's stereo buses.
  if (log.Check(plugin.setBusesLayout(mono), "mono layout refused before processing")) {
    for (auto precision : precisions) {
      const bool isDouble = precision == juce::AudioProcessor::doublePrecision;
      const String label = String("mono, 48000 Hz, ") + (isDouble ? "64" : "32") + "-bit";
      Prepare(plugin, precision, 48000.0, 512);
      if (isDouble) {
        CheckPassThrough<double>(plugin, 1, 512, label, log);
      } else {
        CheckPassThrough<float>(plugin, 1, 512, label, log);
      }
    }
    plugin.releaseResources();
  }
  // Runs whether or not mono was accepted, since the bypass checks use two channels.
  log.Check(plugin.setBusesLayout(MakeLayout(AudioChannelSet::stereo(), AudioChannelSet::stereo())),
            "stereo could not be set back after mono");
}

// The component's own state inside JUCE's blob: the base64 text of the "IComponent" element.
bool ComponentState(const juce::MemoryBlock& blob, juce::MemoryBlock& state, String& problem) {
  // The blob is JUCE's own wrapping of XML in binary form; data without that wrapping gives null.
  const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
  if (xml == nullptr) {
    problem = "the host's state blob holds no XML";
    return false;
  }
  const auto* component = xml->getChildByName("IComponent");
  if (component == nullptr) {
    problem = "no component state in the host's blob: " + xml->toString();
    return false;
  }
  // The text is in the form MemoryBlock itself writes, with the size in front, so it has to be
  // decoded by the same class and not by a general base64 decoder.
  state.reset();
  if (!state.fromBase64Encoding(component->getAllSubText())) {
    problem = "component state is not base64: " + component->getAllSubText();
    return false;
  }
  return true;
}

// Saves the instance and compares the component's 4 bytes with the expected ones. blob is an
// output: the whole host blob is left in it, so the caller can load it into another instance
// later. It is emptied first, so one block can serve several calls.
void CheckSavedState(AudioPluginInstance& plugin, const std::uint8_t (&expected)[4], const String& label,
                     juce::MemoryBlock& blob, CheckLog& log) {
  blob.reset();
  plugin.getStateInformation(blob);
  juce::MemoryBlock state;
  String problem;
  if (!log.Check(ComponentState(blob, state, problem), label + ": " + problem)) return;
  // The size is tested first, so memcmp never reads beyond a state shorter than 4 bytes.
  log.Check(state.getSize() == 4 && std::memcmp(state.getData(), expected, 4) == 0,
            label + ": component state " + Hex(state.getData(), state.getSize()) + ", expected " + Hex(expected, 4));
}

// Declared ahead because CheckBypassAndState calls it last, with the two blobs it has collected.
void CheckReloadedBypassSticks(const juce::PluginDescription& desc, juce::VST3PluginFormat& format,
                               const juce::MemoryBlock& blobOff, const juce::MemoryBlock& blobOn, CheckLog& log);

// Goes from the parameter's description to its effect on audio and saved state, then to restoring.
// The order matters: the off blob is taken from the untouched instance and the on blob after
// bypassing, and both are needed for the reload checks at the end.
void CheckBypassAndState(AudioPluginInstance& plugin, const juce::PluginDescription& desc,
                         juce::VST3PluginFormat& format, CheckLog& log) {
  auto* bypass = plugin.getBypassParameter();
  if (!log.Check(bypass != nullptr, "the host finds no bypass parameter")) return;
  log.Check(plugin.getParameters().size() == 1,
            String(plugin.getParameters().size()) + " parameters, expected Bypass alone");
  log.Check(bypass->getName(64) == kBypassTitle, "bypass parameter named " + Quoted(bypass->getName(64)));
  // The parameter id is available on JUCE's hosted parameter type, not on the general one, hence
  // the cast. The id is compared as decimal text.
  if (auto* hosted = dynamic_cast<juce::AudioPluginInstance::HostedParameter*>(bypass)) {
    log.Check(hosted->getParameterID() == String(kBypassParamId), "bypass parameter id " + hosted->getParameterID());
  } else {
    log.Check(false, "bypass parameter is not a hosted parameter");
  }
  log.Check(bypass->getText(0.0f, 64) == kBypassOff, "bypass text at 0: " + Quoted(bypass->getText(0.0f, 64)));
  log.Check(bypass->getText(1.0f, 64) == kBypassOn, "bypass text at 1: " + Quoted(bypass->getText(1.0f, 64)));
  log.Check(bypass->isAutomatable(), "bypass not automatable");
  // Must hold before the first save below, which expects the bypass-off bytes from an instance
  // nobody has changed.
  log.Check(bypass->getValue() == 0.0f, "bypass starts at " + String(bypass->getValue()));

  juce::MemoryBlock blobOff, blobOn;
  CheckSavedState(plugin, kStateBypassOff, "fresh instance", blobOff, log);

  // Bypass through the parameter, as automation does; audio must still pass.
  Prepare(plugin, juce::AudioProcessor::singlePrecision, 48000.0, 512);
  // A VST3 processor receives parameter changes along with its process calls. The blocks that
  // follow therefore do two jobs: they check the audio and deliver the change, without which the
  // component could still save the old value.
  bypass->setValueNotifyingHost(1.0f);
  CheckPassThrough<float>(plugin, 2, 512, "bypassed by the parameter, 32-bit", log);
  CheckSavedState(plugin, kStateBypassOn, "after bypassing", blobOn, log);
  bypass->setValueNotifyingHost(0.0f);
  CheckPassThrough<float>(plugin, 2, 512, "bypass off again", log);
  juce::MemoryBlock unused;
  CheckSavedState(plugin, kStateBypassOff, "after un-bypassing", unused, log);

  // The host's own bypass call, in 64-bit.
  Prepare(plugin, juce::AudioProcessor::doublePrecision, 48000.0, 512);
  // The parameter was set back to 0 above and is not touched here, so the bypass-on state expected
  // next has to come from the bypassed process call itself.
  CheckPassThrough<double>(plugin, 2, 512, "processBlockBypassed, 64-bit", log, true);
  CheckSavedState(plugin, kStateBypassOn, "after processBlockBypassed", unused, log);
  CheckPassThrough<double>(plugin, 2, 512, "processBlock after processBlockBypassed, 64-bit", log);
  plugin.releaseResources();

  // A project reopened: the host's blob set into a fresh instance restores bypass.
  String error;
  // Created while the first instance is still alive, so the two must also keep their bypass values
  // apart.
  auto fresh = format.createInstanceFromDescription(desc, 48000.0, 512, error);
  if (!log.Check(fresh != nullptr, "second instance not created: " + error)) return;
  auto* freshBypass = fresh->getBypassParameter();
  if (!log.Check(freshBypass != nullptr, "second instance has no bypass parameter")) return;
  // The on blob goes first because a new instance starts with bypass off. Loading off first would
  // pass even if loading did nothing; loading it second shows that a set flag is cleared again.
  fresh->setStateInformation(blobOn.getData(), static_cast<int>(blobOn.getSize()));
  log.Check(freshBypass->getValue() == 1.0f,
            "restoring a bypassed blob gives bypass " + String(freshBypass->getValue()));
  fresh->setStateInformation(blobOff.getData(), static_cast<int>(blobOff.getSize()));
  log.Check(freshBypass->getValue() == 0.0f,
            "restoring an unbypassed blob gives bypass " + String(freshBypass->getValue()));
  Prepare(*fresh, juce::AudioProcessor::singlePrecision, 44100.0, 256);
  CheckPassThrough<float>(*fresh, 2, 256, "restored instance, 32-bit", log);
  fresh->releaseResources();

  CheckReloadedBypassSticks(desc, format, blobOff, blobOn, log);
}

// A project reopened and saved again. This host resets only its own side of the parameter after a
// load, so the loaded flag must reach the audio path without a Bypass change; one it does send wins.
void CheckReloadedBypassSticks(const juce::PluginDescription& desc, juce::VST3PluginFormat& format,
                               const juce::MemoryBlock& blobOff, const juce::MemoryBlock& blobOn, CheckLog& log) {
  // Each row gives the bypass before the load, the loaded value, what happens next and the value
  // that must be saved. In the third row bypass is set to 1 and processed, the off blob is loaded,
  // and the save must read off with no block in between. In the last row off is loaded and
  // processed, the host sends 1, and the save must read on.
  const struct {
    const char* name;
    bool bypassedBefore;
    bool loadOn;
    bool process;    // blocks between the load and the save
    int hostChange;  // the host's Bypass value sent after the load, -1 for none
    bool savedOn;
  } cases[] = {
      {"on into a fresh instance, saved at once", false, true, false, -1, true},
      {"on into a fresh instance, saved after processing", false, true, true, -1, true},
      {"off over a bypassed instance, saved at once", true, false, false, -1, false},
      {"off over a bypassed instance, saved after processing", true, false, true, -1, false},
      {"on, then the host switches Bypass off", false, true, true, 0, false},
      {"off, then the host switches Bypass on", true, false, true, 1, true},
  };
  // A new instance per row keeps a flag left by one row from deciding the next. If an instance or
  // its bypass parameter is missing, the remaining rows are skipped.
  for (const auto& c : cases) {
    String error;
    auto instance = format.createInstanceFromDescription(desc, 48000.0, 512, error);
    if (!log.Check(instance != nullptr, String(c.name) + ": instance not created: " + error)) return;
    auto* bypass = instance->getBypassParameter();
    if (!log.Check(bypass != nullptr, String(c.name) + ": no bypass parameter")) return;
    Prepare(*instance, juce::AudioProcessor::singlePrecision, 48000.0, 512);
    // The blocks carry the value to the component, so the load really has an active bypass to
    // replace and not just a changed host parameter.
    if (c.bypassedBefore) {
      bypass->setValueNotifyingHost(1.0f);
      CheckPassThrough<float>(*instance, 2, 512, String(c.name) + ": bypassed before the load", log);
    }
    const juce::MemoryBlock& blob = c.loadOn ? blobOn : blobOff;
    instance->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    // Tests the host's view of the parameter separately from the saved bytes below, since either
    // could be right while the other is stale.
    log.Check(bypass->getValue() == (c.loadOn ? 1.0f : 0.0f),
              String(c.name) + ": bypass parameter reads " + String(bypass->getValue()) + " after the load");
    if (c.process) CheckPassThrough<float>(*instance, 2, 512, String(c.name) + ": after the load", log);
    // Zero is a real value here, switching bypass off, so only a negative number means that the
    // host sends nothing.
    if (c.hostChange >= 0) {
      bypass->setValueNotifyingHost(static_cast<float>(c.hostChange));
      CheckPassThrough<float>(*instance, 2, 512, String(c.name) + ": after the host's change", log);
    }
    juce::MemoryBlock saved;
    CheckSavedState(*instance, c.savedOn ? kStateBypassOn : kStateBypassOff, c.name, saved, log);
    // Processing once more and saving again shows that the flag lasts: a stale parameter value
    // delivered with a later block would pass the first save and fail the second.
    CheckPassThrough<float>(*instance, 2, 512, String(c.name) + ": after the save", log);
    CheckSavedState(*instance, c.savedOn ? kStateBypassOn : kStateBypassOff, String(c.name) + ", saved again", saved,
                    log);
    instance->releaseResources();
  }
}

// JUCE calls this visitor with the VST3 side of an instance; for another kind of plug-in the
// pointer stays null. No reference is taken, so the pointer must not be released and is good only
// while the instance lives.
struct ComponentFinder : juce::ExtensionsVisitor {
  void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
  Steinberg::Vst::IComponent* component = nullptr;
};

// Goes past JUCE to the VST3 interfaces and makes a view without attaching it to a window, so size
// and resizing are checked with no display involved.
void CheckEditor(AudioPluginInstance& plugin, CheckLog& log) {
  log.Check(plugin.hasEditor(), "no editor offered");
  ComponentFinder finder;
  plugin.getExtensions(finder);
  if (!log.Check(finder.component != nullptr, "no IComponent behind the JUCE instance")) return;
  // The controller is asked of the component itself, so this passes only if the component answers
  // for both interfaces. A successful query adds a reference, released at the end of the function.
  Steinberg::Vst::IEditController* controller = nullptr;
  if (!log.Check(finder.component->queryInterface(Steinberg::Vst::IEditController::iid,
                                                  reinterpret_cast<void**>(&controller)) == Steinberg::kResultOk &&
                     controller != nullptr,
                 "IComponent does not give IEditController")) {
    return;
  }
  // The caller owns the returned view. It is released before the controller that made it, and a
  // missing view skips just the size checks.
  Steinberg::IPlugView* view = controller->createView(Steinberg::Vst::ViewType::kEditor);
  if (log.Check(view != nullptr, "createView(\"editor\") gives no view")) {
    Steinberg::ViewRect rect;
    log.Check(view->getSize(&rect) == Steinberg::kResultOk && rect.getWidth() == kEditorWidth &&
                  rect.getHeight() == kEditorHeight,
              "editor size " + String(rect.getWidth()) + " x " + String(rect.getHeight()));
    log.Check(view->canResize() == Steinberg::kResultFalse, "editor says the host may resize it");
    view->release();
  }
  controller->release();
}

}  // namespace

// The early returns mark what the rest depends on: a bundle folder, exactly one class in it and a
// created instance. The sections after that run regardless of failures in earlier ones.
void RunJuceHostChecks(const juce::File& bundle, CheckLog& log) {
  log.Section("scan " + bundle.getFullPathName());
  juce::VST3PluginFormat format;
  if (!log.Check(bundle.isDirectory(), "no bundle folder at " + bundle.getFullPathName())) return;
  log.Check(format.fileMightContainThisPluginType(bundle.getFullPathName()), "JUCE does not take it for a VST3");
  juce::OwnedArray<juce::PluginDescription> types;
  format.findAllTypesForFile(types, bundle.getFullPathName());
  if (!log.Check(types.size() == 1, "scan found " + String(types.size()) + " types, expected exactly one")) return;
  // A copy, so the description does not depend on the scan's array; the bypass section uses it
  // again to create more instances.
  const juce::PluginDescription desc = *types[0];
  CheckDescription(desc, log);

  log.Section("instantiate");
  String error;
  std::unique_ptr<AudioPluginInstance> plugin = format.createInstanceFromDescription(desc, 48000.0, 512, error);
  if (!log.Check(plugin != nullptr, "createInstanceFromDescription failed: " + error)) return;
  log.Check(plugin->getName() == kClassName, "instance name " + Quoted(plugin->getName()));

  log.Section("layouts");
  CheckLayouts(*plugin, log);
  log.Section("processing");
  CheckProcessing(*plugin, log);
  log.Section("bypass and state");
  CheckBypassAndState(*plugin, desc, format, log);
  log.Section("editor");
  CheckEditor(*plugin, log);
  // Destroys the instance while the format object that created it still exists.
  plugin.reset();
}

}  // namespace kelvane::hosts
