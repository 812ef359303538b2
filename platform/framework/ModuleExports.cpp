// The module's exported entry points, and nothing else is exported.

#include "platform/framework/PluginFactory.h"

#if defined(_WIN32)
#include <windows.h>

#define KELVANE_EXPORT extern "C" __declspec(dllexport)

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // InitDll takes no argument, so the instance is recorded here, at process attach, for InitDll to
  // hand on to EnterModule.
  if (reason == DLL_PROCESS_ATTACH) kelvane::RecordModuleInstance(instance);
  return TRUE;
}

KELVANE_EXPORT bool InitDll() { return kelvane::EnterModule(kelvane::RecordedModuleInstance()); }
KELVANE_EXPORT bool ExitDll() { return kelvane::ExitModule(); }

#else
#define KELVANE_EXPORT extern "C" __attribute__((visibility("default")))

// Here the host passes the module handle itself, so it goes straight to EnterModule with nothing
// recorded beforehand.
KELVANE_EXPORT bool ModuleEntry(void* handle) { return kelvane::EnterModule(handle); }
KELVANE_EXPORT bool ModuleExit() { return kelvane::ExitModule(); }
#endif

KELVANE_EXPORT kelvane::vst3::IPluginFactory* GetPluginFactory() { return kelvane::GetModuleFactory(); }
