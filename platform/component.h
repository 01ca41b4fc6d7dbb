// TComponent: the component base of the window framework, reduced to what the
// system's components use: ownership, the component state, the end of
// property loading, and removal notifications.
//
// Ownership. A component created with an owner is owned by it and destroyed
// with it (so it must have been made with new). Owned components are
// destroyed last-inserted first, after the removal notifications of the owner
// itself went out. A component may also be deleted alone at any time: it
// leaves its owner's list first.
//
// Removal notifications. A.FreeNotification(&B) links A and B both ways:
// whichever of them is destroyed first calls Notification(itself, opRemove)
// on the other, and the link is gone from both sides before that call, so no
// side ever keeps a pointer to a destroyed component. The owner also hears
// Notification(child, opInsert / opRemove) when a child joins or leaves it.
// The links are kept by this class; overriding Notification only adds work
// (typically: dropping a reference to AComponent). A holder of an interface
// that a component implements keeps the TComponent* it linked to
// (dynamic_cast at set time) and compares &AComponent with it: by the time
// opRemove arrives, the going component's derived part may already be gone,
// so AComponent is good for its address and its TComponent members only.
// Notification runs inside destructors and must not throw.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/object.h"

namespace ovk {

enum class TOperation { opInsert, opRemove };
using enum TOperation;

// Component state flags (a set: or them together).
enum TComponentStateFlag : uint32_t {
  csLoading = 0x01,    // between BeginLoad and EndLoad: properties being read
  csDesigning = 0x02,  // shown in a form designer, not running
  csDestroying = 0x04, // destruction has begun
};
using TComponentState = uint32_t;

class TComponent : public TObject {
public:
  explicit TComponent(TComponent *AOwner);
  ~TComponent() override;
  TComponent(const TComponent &) = delete;
  TComponent &operator=(const TComponent &) = delete;

  TComponent *Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  // Owned component Index (0-based); EListError when out of range.
  TComponent *Components(int Index) const;
  TComponentState ComponentState() const { return FComponentState; }
  bool HasState(TComponentState aFlags) const { return (FComponentState & aFlags) != 0; }

  // Takes AComponent over from its current owner (if any); Notification
  // (AComponent, opInsert) on this one.
  void InsertComponent(TComponent &AComponent);
  // Releases an owned component without destroying it (the caller then owns
  // it); Notification (AComponent, opRemove) on this one.
  void RemoveComponent(TComponent &AComponent);
  // Destroys every owned component, last-inserted first. A derived class may
  // call it at the start of its destructor so that its children go while its
  // own members still exist; the base destructor calls it anyway.
  void DestroyComponents();

  // Link for removal notification (see the top of this file). Does nothing
  // for a null pointer, itself, or a component already being destroyed.
  void FreeNotification(TComponent *AComponent);
  void RemoveFreeNotification(TComponent *AComponent);

  // Property loading: BeginLoad sets csLoading (here and in the owned
  // components); EndLoad clears it and calls Loaded on each.
  void BeginLoad();
  void EndLoad();
  // Sets or clears csDesigning, and in the owned components when asked.
  void SetDesigning(bool Value, bool SetChildren = true);

protected:
  // Called when a linked component or an owned one goes (opRemove) and when
  // a component joins this one as owner (opInsert).
  virtual void Notification(TComponent &AComponent, TOperation Operation) {}
  // After all properties are loaded (csLoading already cleared).
  virtual void Loaded() {}
  // Marks csDestroying; runs first in destruction.
  void Destroying() { FComponentState |= csDestroying; }

private:
  void SendFreeNotifications();
  static void EraseFrom(std::vector<TComponent *> &aList, TComponent *aItem);

  TComponent *FOwner = nullptr;
  std::vector<TComponent *> FComponents;  // owned, in insertion order
  std::vector<TComponent *> FFreeNotifies; // linked both ways
  TComponentState FComponentState = 0;
};

} // namespace ovk
