#pragma once

#include <string>

#include "Sdk.h"

namespace kelvane::hosts {

// The bundle's binary, loaded and entered as a host does it: LoadLibraryW, InitDll and
// GetPluginFactory on Windows; dlopen, ModuleEntry and GetPluginFactory on Linux.
class Module {
 public:
  Module() = default;
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Path of the binary inside the bundle folder for this platform.
  static std::string BinaryPath(const std::string& bundle);

  // Loads the binary and resolves the entry points; false with a message on failure.
  bool Load(const std::string& path, std::string& error);
  // InitDll / ModuleEntry.
  bool Enter();
  // ExitDll / ModuleExit.
  bool Exit();
  // GetPluginFactory: one reference for the caller.
  Steinberg::IPluginFactory* GetFactory();
  void Unload();

  bool HasExit() const { return exit_ != nullptr; }

 private:
  void* handle_ = nullptr;
  void* entry_ = nullptr;
  void* exit_ = nullptr;
  void* getFactory_ = nullptr;
};

}  // namespace kelvane::hosts
