/*
 * Declares the contract between a host window and the plug-in's editor. The host checks the
 * platform type, hands over the frame, calls attached with the parent window, and calls removed
 * before it lets the view go. Sizes travel both ways: the host sends onSize, and a view that wants
 * another size asks its frame through resizeView. On Linux the view also gets timers and
 * descriptor callbacks from the run loop behind that frame.
 */
#pragma once

// The editor view, its frame, content scale, and the Linux run loop.

#include "platform/vst3/Base.h"

namespace kelvane::vst3 {

// Holds edges, not a size: width is right - left, so left 100 and right 500 make 400.
struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

static_assert(sizeof(ViewRect) == 16 && alignof(ViewRect) == 4);

inline constexpr const char* kPlatformTypeHWND = "HWND";
// With this type the parent argument is the X11 window id itself cast to a pointer, so it must not
// be dereferenced.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr const char* kPlatformTypeNSView = "NSView";
inline constexpr const char* kEditorViewType = "editor";

// Needed ahead of its definition because the view and the frame name each other in their methods.
class IPlugFrame;

class IPlugView : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
  // As with canResize, "yes" is the zero result code, so a plain truth test would read it
  // backwards.
  virtual tresult KELVANE_VST3_CALL isPlatformTypeSupported(FIDString type) = 0;                // 3
  virtual tresult KELVANE_VST3_CALL attached(void* parent, FIDString type) = 0;                 // 4
  virtual tresult KELVANE_VST3_CALL removed() = 0;                                              // 5
  virtual tresult KELVANE_VST3_CALL onWheel(float distance) = 0;                                // 6
  // The result tells the host whether the key was used; claiming keys the editor ignores would
  // block the host's own shortcuts.
  virtual tresult KELVANE_VST3_CALL onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;  // 7
  virtual tresult KELVANE_VST3_CALL onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;    // 8
  virtual tresult KELVANE_VST3_CALL getSize(ViewRect* size) = 0;                                // 9
  virtual tresult KELVANE_VST3_CALL onSize(ViewRect* newSize) = 0;                              // 10
  virtual tresult KELVANE_VST3_CALL onFocus(TBool state) = 0;                                   // 11
  // The frame may be null, which hosts use to detach it at teardown.
  virtual tresult KELVANE_VST3_CALL setFrame(IPlugFrame* frame) = 0;                            // 12
  virtual tresult KELVANE_VST3_CALL canResize() = 0;                                            // 13
  // Works in place: the view changes rect to the nearest size it accepts.
  virtual tresult KELVANE_VST3_CALL checkSizeConstraint(ViewRect* rect) = 0;                    // 14

 protected:
  ~IPlugView() = default;
};

class IPlugFrame : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
  // The host answers with onSize, possibly before this call returns, so a view that calls it from
  // onSize can recurse.
  virtual tresult KELVANE_VST3_CALL resizeView(IPlugView* view, ViewRect* newSize) = 0;  // 3

 protected:
  ~IPlugFrame() = default;
};

// Queried on the view. A factor of 1.0 is normal size; at 1.5 an editor 400 units wide covers 600
// pixels.
class IPlugViewContentScaleSupport : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
  virtual tresult KELVANE_VST3_CALL setContentScaleFactor(float factor) = 0;  // 3

 protected:
  ~IPlugViewContentScaleSupport() = default;
};

class IParameterFinder : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x0F618302, 0x215D4587, 0xA512073C, 0x77B9D383);
  // Maps a point in the view to the parameter under it; resultTag has meaning only when the call
  // succeeds.
  virtual tresult KELVANE_VST3_CALL findParameter(int32 xPos, int32 yPos, uint32& resultTag) = 0;  // 3

 protected:
  ~IParameterFinder() = default;
};

// Linux only: the host's run loop, queried on the IPlugFrame.
class IEventHandler : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
  virtual void KELVANE_VST3_CALL onFDIsSet(int fd) = 0;  // 3

 protected:
  ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
  virtual void KELVANE_VST3_CALL onTimer() = 0;  // 3

 protected:
  ~ITimerHandler() = default;
};

class IRunLoop : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
  virtual tresult KELVANE_VST3_CALL registerEventHandler(IEventHandler* handler, int fd) = 0;        // 3
  // Takes no descriptor, so a handler watching two of them can't name just one to drop. Unregister
  // before the handler is destroyed, or the loop would call a dead object.
  virtual tresult KELVANE_VST3_CALL unregisterEventHandler(IEventHandler* handler) = 0;              // 4
  // The timer repeats until unregistered; a period of 20 milliseconds asks for about 50 calls a
  // second.
  virtual tresult KELVANE_VST3_CALL registerTimer(ITimerHandler* handler, uint64 milliseconds) = 0;  // 5
  virtual tresult KELVANE_VST3_CALL unregisterTimer(ITimerHandler* handler) = 0;                     // 6

 protected:
  ~IRunLoop() = default;
};

}  // namespace kelvane::vst3
