/*
 * Passes a host run loop's descriptor and timer callbacks on to a window back end. Attach creates
 * the bridge and registers it, the host then calls onFDIsSet and onTimer, and Detach ends the
 * traffic. The bridge owns a reference to the run loop until it is destroyed, but only borrows the
 * client, so Detach must come before the client goes away.
 */
#include "platform/framework/RunLoopBridge.h"

#include "platform/framework/FrameworkUtils.h"

namespace kelvane {

using namespace vst3;

RunLoopBridge::RunLoopBridge(IRunLoop& runLoop, IRunLoopClient& client) : mRunLoop(&runLoop), mClient(&client) {
  mRunLoop->addRef();
}

RunLoopBridge::~RunLoopBridge() {
  if (mRunLoop != nullptr) mRunLoop->release();
}

RunLoopBridge* RunLoopBridge::Attach(IRunLoop& runLoop, IRunLoopClient& client) {
  auto* bridge = new RunLoopBridge(runLoop, client);
  const int fd = client.GetRunLoopFd();
  if (fd >= 0) {
    bridge->mEventsRegistered = runLoop.registerEventHandler(bridge, fd) == kResultOk;
  }
  const int interval = client.GetRunLoopTimerInterval();
  // An interval of zero or less falls back to 16 ms, roughly 60 ticks a second.
  bridge->mTimerRegistered =
      runLoop.registerTimer(bridge, static_cast<uint64>(interval > 0 ? interval : 16)) == kResultOk;
  if (!bridge->mEventsRegistered && !bridge->mTimerRegistered) {
    bridge->Detach();
    return nullptr;
  }
  return bridge;
}

void RunLoopBridge::Detach() {
  // Cleared first, so a callback arriving while the handlers are being unregistered finds no
  // client. The release comes last because it may delete this object.
  mClient = nullptr;
  if (mRunLoop != nullptr) {
    if (mTimerRegistered) mRunLoop->unregisterTimer(this);
    if (mEventsRegistered) mRunLoop->unregisterEventHandler(this);
    mTimerRegistered = false;
    mEventsRegistered = false;
  }
  release();
}

tresult RunLoopBridge::queryInterface(const TUID interfaceId, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  void* found = nullptr;
  if (SameUid(interfaceId, FUnknown::iid) || SameUid(interfaceId, IEventHandler::iid)) {
    // FUnknown is answered through the same base each time, which keeps the object's identity
    // pointer stable.
    found = static_cast<IEventHandler*>(this);
  } else if (SameUid(interfaceId, ITimerHandler::iid)) {
    found = static_cast<ITimerHandler*>(this);
  }
  *obj = found;
  if (found == nullptr) return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 RunLoopBridge::addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 RunLoopBridge::release() {
  const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

void RunLoopBridge::onFDIsSet(int) {
  if (mClient != nullptr) mClient->OnRunLoopFd();
}

void RunLoopBridge::onTimer() {
  if (mClient != nullptr) mClient->OnRunLoopTimer();
}

}  // namespace kelvane
