#pragma once

#include <atomic>

#include "platform/graphics/IRunLoopClient.h"
#include "platform/vst3/View.h"

namespace kelvane {

// Linux: connects a window back end that the host's run loop drives (IRunLoopClient) to
// that run loop: the window's descriptor and a frame timer, registered while the editor is
// open. The host keeps references to the handlers, so this is a counted object; once
// detached it forwards nothing, however long the host keeps it.
class RunLoopBridge final : public vst3::IEventHandler, public vst3::ITimerHandler {
 public:
  // Registers with the run loop; returns the bridge (one reference for the caller) or null
  // when the client has no descriptor and the timer could not be registered either.
  static RunLoopBridge* Attach(vst3::IRunLoop& runLoop, IRunLoopClient& client);
  // Unregisters and stops forwarding; the caller's reference is released.
  void Detach();

  vst3::tresult KELVANE_VST3_CALL queryInterface(const vst3::TUID interfaceId, void** obj) override;
  vst3::uint32 KELVANE_VST3_CALL addRef() override;
  vst3::uint32 KELVANE_VST3_CALL release() override;
  void KELVANE_VST3_CALL onFDIsSet(int fd) override;
  void KELVANE_VST3_CALL onTimer() override;

 private:
  RunLoopBridge(vst3::IRunLoop& runLoop, IRunLoopClient& client);
  virtual ~RunLoopBridge();

  std::atomic<vst3::uint32> mRefCount{1};
  vst3::IRunLoop* mRunLoop;
  IRunLoopClient* mClient;
  bool mEventsRegistered = false;
  bool mTimerRegistered = false;
};

}  // namespace kelvane
