#pragma once

#include <cstdint>
#include <string>

#include "CheckLog.h"
#include "HostObjects.h"
#include "Sdk.h"

namespace kelvane::hosts {

// The class id bytes this platform's hosts compare with.
const std::uint8_t* PlatformClassId();
std::string Hex(const void* data, int size);

// Factory information, the class in all three forms, refusals of what does not exist.
// The context is handed to IPluginFactory3::setHostContext and must outlive the factory.
void CheckFactory(Steinberg::IPluginFactory& factory, HostApplication& context, CheckLog& log);
// createInstance for the ids hosts ask for; every interface of the class through the SDK's ids;
// reference counts.
void CheckInterfaces(Steinberg::IPluginFactory& factory, CheckLog& log);
// The calls of a host from initialize to terminate: buses, parameters, setup, processing with
// 32- and 64-bit buffers, state, the editor view.
void CheckHostSequence(Steinberg::IPluginFactory& factory, CheckLog& log);
// Initialize and terminate through both faces, setup before arrangements, offline renders at 8 192.
void CheckBothFacesSequence(Steinberg::IPluginFactory& factory, CheckLog& log);
// moduleinfo.json agrees with the factory.
void CheckModuleInfo(const std::string& bundle, CheckLog& log);

}  // namespace kelvane::hosts
