#pragma once

namespace kelvane {

// A window back end that the host's run loop drives (Linux): the plug-in's view registers the
// descriptor and a frame timer with the host and forwards both here, on the host's UI thread.
class IRunLoopClient {
 public:
  virtual ~IRunLoopClient() = default;
  // The descriptor to watch for reading; -1 while no window is open.
  virtual int GetRunLoopFd() const = 0;
  virtual void OnRunLoopFd() = 0;
  virtual void OnRunLoopTimer() = 0;
  // The frame timer's interval in milliseconds.
  virtual int GetRunLoopTimerInterval() const { return 16; }
};

}  // namespace kelvane
