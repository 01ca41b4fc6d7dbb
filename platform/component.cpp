#include "platform/component.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace ovk {

TComponent::TComponent(TComponent *AOwner) {
  if (AOwner) AOwner->InsertComponent(*this);
}

// Order: csDestroying; linked components hear opRemove; owned components are
// destroyed; the owner (if any) lets go and hears opRemove. Virtual calls on
// this object from here reach TComponent's own versions only, which is why
// the notifications go to the others and never back to this one.
TComponent::~TComponent() {
  Destroying();
  SendFreeNotifications();
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(*this);
}

TComponent *TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount()) throw EListError(Index);
  return FComponents[static_cast<size_t>(Index)];
}

void TComponent::EraseFrom(std::vector<TComponent *> &aList, TComponent *aItem) {
  aList.erase(std::remove(aList.begin(), aList.end(), aItem), aList.end());
}

void TComponent::InsertComponent(TComponent &AComponent) {
  OVK_ASSERT(&AComponent != this, "A component cannot own itself");
  OVK_ASSERT(!HasState(csDestroying), "A component being destroyed cannot take an owned component");
  for (TComponent *O = FOwner; O; O = O->FOwner)
    OVK_ASSERT(O != &AComponent, "A component cannot own one of its owners");
  if (AComponent.FOwner == this) return;
  if (AComponent.FOwner) AComponent.FOwner->RemoveComponent(AComponent);
  FComponents.push_back(&AComponent);
  AComponent.FOwner = this;
  if (HasState(csLoading)) AComponent.FComponentState |= csLoading;
  if (HasState(csDesigning)) AComponent.FComponentState |= csDesigning;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent &AComponent) {
  if (AComponent.FOwner != this) return;
  EraseFrom(FComponents, &AComponent);
  AComponent.FOwner = nullptr;
  Notification(AComponent, opRemove);
}

void TComponent::DestroyComponents() {
  // One at a time from the live list: a destructor or a notification may
  // remove or destroy other children meanwhile.
  while (!FComponents.empty()) {
    TComponent *Child = FComponents.back();
    FComponents.pop_back();
    Child->FOwner = nullptr;
    Notification(*Child, opRemove);
    delete Child;
  }
}

void TComponent::FreeNotification(TComponent *AComponent) {
  if (!AComponent || AComponent == this) return;
  if (HasState(csDestroying) || AComponent->HasState(csDestroying)) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) != FFreeNotifies.end()) return;
  FFreeNotifies.push_back(AComponent);
  AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent *AComponent) {
  if (!AComponent) return;
  EraseFrom(FFreeNotifies, AComponent);
  EraseFrom(AComponent->FFreeNotifies, this);
}

void TComponent::SendFreeNotifications() {
  // Unlink each peer before telling it, so that whatever its handler does
  // (unlink again, destroy itself or others) finds consistent lists.
  while (!FFreeNotifies.empty()) {
    TComponent *Peer = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    EraseFrom(Peer->FFreeNotifies, this);
    Peer->Notification(*this, opRemove);
  }
}

void TComponent::BeginLoad() {
  FComponentState |= csLoading;
  for (TComponent *Child : FComponents) Child->BeginLoad();
}

void TComponent::EndLoad() {
  // Children first, as a reader finishes the objects it created; a copy of
  // the list, since Loaded may add or remove components.
  std::vector<TComponent *> Children = FComponents;
  for (TComponent *Child : Children)
    if (std::find(FComponents.begin(), FComponents.end(), Child) != FComponents.end()) Child->EndLoad();
  if (!HasState(csLoading)) return;
  FComponentState &= ~static_cast<TComponentState>(csLoading);
  Loaded();
}

void TComponent::SetDesigning(bool Value, bool SetChildren) {
  if (Value) FComponentState |= csDesigning;
  else FComponentState &= ~static_cast<TComponentState>(csDesigning);
  if (SetChildren)
    for (TComponent *Child : FComponents) Child->SetDesigning(Value, true);
}

} // namespace ovk
