// Loads the module's binary out of its bundle as a VST3 host does, walks the factory, and drives
// one instance through a host's calls, all through the published interface headers. Prints one
// line per failed check; exit code 1 on any failure.
#include <cstdio>

#include "Checks.h"
#include "Module.h"

int main(int argc, char** argv) {
  using namespace kelvane::hosts;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <path/to/KelvaneMeter.vst3>\n", argv[0]);
    return 2;
  }
  const std::string bundle = argv[1];
  CheckLog log;
  HostApplication context;
  {
    log.Section("module");
    Module module;
    std::string error;
    const std::string binary = Module::BinaryPath(bundle);
    if (!log.Check(module.Load(binary, error), "%s: %s", binary.c_str(), error.c_str())) {
      std::printf("%d checks, %d failed\n", log.Checks(), log.Failures());
      return 1;
    }
    log.Check(module.Enter(), "module entry returned false");
    Steinberg::IPluginFactory* factory = module.GetFactory();
    if (log.Check(factory != nullptr, "GetPluginFactory returned null")) {
      Steinberg::IPluginFactory* again = module.GetFactory();
      log.Check(again == factory, "a second GetPluginFactory returns another factory");
      if (again != nullptr) {
        const Steinberg::uint32 count = again->release();
        log.Check(count == 1, "after two GetPluginFactory calls and one release the count is %u", count);
      }

      log.Section("factory");
      CheckFactory(*factory, context, log);
      log.Section("interfaces");
      CheckInterfaces(*factory, log);
      CheckHostSequence(*factory, log);
      log.Section("both faces");
      CheckBothFacesSequence(*factory, log);
      log.Section("moduleinfo.json");
      CheckModuleInfo(bundle, log);

      log.Section("unload");
      const Steinberg::uint32 left = factory->release();
      log.Check(left == 0, "the factory keeps %u references after the host's last release", left);
    }
    log.Check(context.ForeignReferences() == 0, "the factory's host context keeps %d references",
              context.ForeignReferences());
    log.Check(module.Exit(), "module exit returned false");
  }
  std::printf("%d checks, %d failed\n", log.Checks(), log.Failures());
  return log.Failures() == 0 ? 0 : 1;
}
