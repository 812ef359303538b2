/*
 * Declares how the parts of a plug-in and its host exchange named values. A sender gets an
 * IMessage from IHostApplication, gives it an id, fills its attribute list and passes it to notify
 * on a connection point. The same IAttributeList also describes a stream through IStreamAttributes
 * and a track through IInfoListener. Lists reached through getAttributes belong to the object that
 * returned them and are not released by the caller.
 */
#pragma once

// Messages between components, attribute lists, the host application, channel context.

#include "platform/vst3/Base.h"

namespace kelvane::vst3 {

class IAttributeList : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
  using AttrID = const char*;
  virtual tresult KELVANE_VST3_CALL setInt(AttrID id, int64 value) = 0;                                // 3
  virtual tresult KELVANE_VST3_CALL getInt(AttrID id, int64& value) = 0;                               // 4
  virtual tresult KELVANE_VST3_CALL setFloat(AttrID id, double value) = 0;                             // 5
  virtual tresult KELVANE_VST3_CALL getFloat(AttrID id, double& value) = 0;                            // 6
  virtual tresult KELVANE_VST3_CALL setString(AttrID id, const TChar* string) = 0;                     // 7
  // The size is in bytes, not characters: a buffer of 128 UTF-16 units passes 256.
  virtual tresult KELVANE_VST3_CALL getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;       // 8
  virtual tresult KELVANE_VST3_CALL setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;    // 9
  // Hands back a pointer to the list's own bytes instead of filling a buffer. The caller must not
  // free it, and copies the bytes if they are needed beyond the list's life.
  virtual tresult KELVANE_VST3_CALL getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;  // 10

 protected:
  ~IAttributeList() = default;
};

class IMessage : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
  virtual FIDString KELVANE_VST3_CALL getMessageID() = 0;         // 3
  virtual void KELVANE_VST3_CALL setMessageID(FIDString id) = 0;  // 4
  virtual IAttributeList* KELVANE_VST3_CALL getAttributes() = 0;  // 5, borrowed

 protected:
  ~IMessage() = default;
};

// The host connects both sides to each other and later disconnects them with the same peers. It
// may put a proxy in between, so the peer can't be assumed to be the plug-in's own class.
class IConnectionPoint : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
  virtual tresult KELVANE_VST3_CALL connect(IConnectionPoint* other) = 0;     // 3
  virtual tresult KELVANE_VST3_CALL disconnect(IConnectionPoint* other) = 0;  // 4
  virtual tresult KELVANE_VST3_CALL notify(IMessage* message) = 0;            // 5

 protected:
  ~IConnectionPoint() = default;
};

class IStreamAttributes : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4);
  // As a parameter the array is just a pointer, so the caller must supply room for all 128
  // characters; no size is passed.
  virtual tresult KELVANE_VST3_CALL getFileName(String128 name) = 0;  // 3
  virtual IAttributeList* KELVANE_VST3_CALL getAttributes() = 0;      // 4, borrowed

 protected:
  ~IStreamAttributes() = default;
};

class IHostApplication : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
  virtual tresult KELVANE_VST3_CALL getName(String128 name) = 0;                              // 3
  // For a message, both ids are IMessage::iid. The caller owns the reference returned in obj and
  // must release it.
  virtual tresult KELVANE_VST3_CALL createInstance(TUID cid, TUID classIid, void** obj) = 0;  // 4

 protected:
  ~IHostApplication() = default;
};

// Channel context: the host tells the controller about the track it sits on.
class IInfoListener : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);
  virtual tresult KELVANE_VST3_CALL setChannelContextInfos(IAttributeList* list) = 0;  // 3

 protected:
  ~IInfoListener() = default;
};

}  // namespace kelvane::vst3
