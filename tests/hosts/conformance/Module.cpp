/*
 * Loads a plug-in binary with the platform's dynamic loader and looks up its entry points by name,
 * keeping them as untyped pointers that are cast to a function type just before the call. Callers
 * go through Load, Enter, GetFactory, Exit and Unload in that order, since the calls rest on the
 * pointers Load stored. After Unload has cleared them, Enter and Exit return false and GetFactory
 * returns null.
 */
#include "Module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kelvane::hosts {

namespace {

using GetFactoryFunction = Steinberg::IPluginFactory*(PLUGIN_API*)();
#if defined(_WIN32)
using EntryFunction = bool (*)();
#else
using EntryFunction = bool (*)(void*);
#endif
using ExitFunction = bool (*)();

template <typename Function>
Function As(void* symbol) {
  return reinterpret_cast<Function>(symbol);
}

}  // namespace

// Unloading does not run Exit, so an entered module has to be exited before it is destroyed.
Module::~Module() { Unload(); }

std::string Module::BinaryPath(const std::string& bundle) {
  const std::string name = "KelvaneMeter";
#if defined(_WIN32)
  return bundle + "\\Contents\\x86_64-win\\" + name + ".vst3";
#else
  return bundle + "/Contents/x86_64-linux/" + name + ".so";
#endif
}

#if defined(_WIN32)

// error must be empty on entry: the result is read from it at the end, so leftover text would turn
// a good load into false.
bool Module::Load(const std::string& path, std::string& error) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  // The length -1 makes units include the terminating null, so a two-letter ASCII path gives 3. A
  // failed conversion gives 0 and leaves an empty path.
  std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), units);
  HMODULE module = LoadLibraryW(wide.c_str());
  if (module == nullptr) {
    error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<void*>(module);
  getFactory_ = reinterpret_cast<void*>(GetProcAddress(module, "GetPluginFactory"));
  entry_ = reinterpret_cast<void*>(GetProcAddress(module, "InitDll"));
  exit_ = reinterpret_cast<void*>(GetProcAddress(module, "ExitDll"));
  // A missing export returns false but keeps the handle, which Unload still frees.
  if (getFactory_ == nullptr) error = "no GetPluginFactory export";
  if (entry_ == nullptr) error += " no InitDll export";
  if (exit_ == nullptr) error += " no ExitDll export";
  return error.empty();
}

bool Module::Enter() { return entry_ != nullptr && As<EntryFunction>(entry_)(); }

void Module::Unload() {
  if (handle_ != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
  handle_ = entry_ = exit_ = getFactory_ = nullptr;
}

#else

bool Module::Load(const std::string& path, std::string& error) {
  handle_ = dlopen(path.c_str(), RTLD_LAZY);
  if (handle_ == nullptr) {
    const char* message = dlerror();
    error = std::string("dlopen failed: ") + (message != nullptr ? message : "?");
    return false;
  }
  getFactory_ = dlsym(handle_, "GetPluginFactory");
  entry_ = dlsym(handle_, "ModuleEntry");
  exit_ = dlsym(handle_, "ModuleExit");
  if (getFactory_ == nullptr) error = "no GetPluginFactory symbol";
  if (entry_ == nullptr) error += " no ModuleEntry symbol";
  if (exit_ == nullptr) error += " no ModuleExit symbol";
  return error.empty();
}

// ModuleEntry is given the dlopen handle, while InitDll takes no argument.
bool Module::Enter() { return entry_ != nullptr && As<EntryFunction>(entry_)(handle_); }

void Module::Unload() {
  if (handle_ != nullptr) dlclose(handle_);
  // Clearing the handle makes a second call, such as the destructor's, do nothing.
  handle_ = entry_ = exit_ = getFactory_ = nullptr;
}

#endif

bool Module::Exit() { return exit_ != nullptr && As<ExitFunction>(exit_)(); }

Steinberg::IPluginFactory* Module::GetFactory() {
  return getFactory_ != nullptr ? As<GetFactoryFunction>(getFactory_)() : nullptr;
}

}  // namespace kelvane::hosts
