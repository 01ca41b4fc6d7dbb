// TComponent: ownership, state, loading, and removal notifications that leave
// no pointer to a destroyed component behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/exceptions.h"

namespace ovk {
namespace {

// A component that records what happens to it in a shared log and can hold
// one reference to another component, dropped on its removal notification
// (the pattern of a holder of a progress meter).
class TProbe : public TComponent {
public:
  TProbe(TComponent *AOwner, std::string aName, std::vector<std::string> &aLog)
      : TComponent(AOwner), FName(std::move(aName)), FLog(aLog) {}
  ~TProbe() override { FLog.push_back("~" + FName); }

  void SetReference(TProbe *aOther) {
    if (FReference) RemoveFreeNotification(FReference);
    FReference = aOther;
    if (aOther) FreeNotification(aOther);
  }
  TProbe *Reference() const { return FReference; }
  const std::string &Name() const { return FName; }

  // Run on the next opRemove this component hears.
  std::function<void(TComponent &)> OnRemove;

protected:
  void Notification(TComponent &AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    FLog.push_back(FName + (Operation == opInsert ? " +" : " -") +
                   (AComponent.HasState(csDestroying) ? "destroying" : "alive"));
    if (Operation == opRemove && &AComponent == FReference) FReference = nullptr;
    if (Operation == opRemove && OnRemove) {
      auto F = std::move(OnRemove);
      OnRemove = nullptr;
      F(AComponent);
    }
  }
  void Loaded() override {
    FLog.push_back(FName + " loaded" + (HasState(csLoading) ? " (still loading)" : ""));
  }

private:
  std::string FName;
  std::vector<std::string> &FLog;
  TProbe *FReference = nullptr;
};

TEST(Component, OwnerDestroysItsComponentsLastInsertedFirst) {
  std::vector<std::string> Log;
  auto *Form = new TProbe(nullptr, "form", Log);
  auto *A = new TProbe(Form, "a", Log);
  new TProbe(Form, "b", Log);
  new TProbe(A, "a1", Log);
  EXPECT_EQ(Form->ComponentCount(), 2);
  EXPECT_EQ(Form->Components(0), A);
  EXPECT_EQ(A->Owner(), Form);
  EXPECT_THROW(Form->Components(2), EListError);
  EXPECT_THROW(Form->Components(-1), EListError);
  EXPECT_EQ(Log, (std::vector<std::string>{"form +alive", "form +alive", "a +alive"}));
  Log.clear();
  delete Form;
  // The form's own part is gone when the base destroys the children, so it
  // hears nothing; a hears a1 leave before a's own part goes.
  EXPECT_EQ(Log, (std::vector<std::string>{"~form", "~b", "~a", "~a1"}));
}

TEST(Component, DestroyComponentsLetsTheOwnerHearItsChildrenGo) {
  std::vector<std::string> Log;
  TProbe Form(nullptr, "form", Log);
  new TProbe(&Form, "a", Log);
  new TProbe(&Form, "b", Log);
  Log.clear();
  Form.DestroyComponents();
  EXPECT_EQ(Log, (std::vector<std::string>{"form -alive", "~b", "form -alive", "~a"}));
  EXPECT_EQ(Form.ComponentCount(), 0);
}

TEST(Component, AChildDeletedAloneLeavesItsOwner) {
  std::vector<std::string> Log;
  TProbe Form(nullptr, "form", Log);
  auto *A = new TProbe(&Form, "a", Log);
  auto *B = new TProbe(&Form, "b", Log);
  Log.clear();
  delete A;
  EXPECT_EQ(Log, (std::vector<std::string>{"~a", "form -destroying"}));
  ASSERT_EQ(Form.ComponentCount(), 1);
  EXPECT_EQ(Form.Components(0), B);
}

TEST(Component, InsertAndRemoveMoveOwnership) {
  std::vector<std::string> Log;
  TProbe One(nullptr, "one", Log), Two(nullptr, "two", Log);
  auto *C = new TProbe(&One, "c", Log);
  Log.clear();
  Two.InsertComponent(*C);
  EXPECT_EQ(Log, (std::vector<std::string>{"one -alive", "two +alive"}));
  EXPECT_EQ(C->Owner(), &Two);
  EXPECT_EQ(One.ComponentCount(), 0);
  Two.RemoveComponent(*C);
  EXPECT_EQ(C->Owner(), nullptr);
  EXPECT_EQ(Two.ComponentCount(), 0);
  delete C; // nobody owns it now
  EXPECT_THROW(One.InsertComponent(One), EAssertionFailed);
  TProbe *Child = new TProbe(&One, "child", Log);
  EXPECT_THROW(Child->InsertComponent(One), EAssertionFailed); // a cycle
}

// Two components linked for removal notification, owned or not; either may
// go first, and the survivor's reference is dropped.
TEST(Component, FreeNotificationTellsWhicheverSurvives) {
  for (bool SameOwner : {false, true}) {
    for (bool MeterFirst : {false, true}) {
      SCOPED_TRACE(std::string(SameOwner ? "same owner" : "no owner") + (MeterFirst ? ", meter first" : ""));
      std::vector<std::string> Log;
      TProbe Form(nullptr, "form", Log);
      auto *Meter = new TProbe(SameOwner ? &Form : nullptr, "meter", Log);
      auto *Holder = new TProbe(SameOwner ? &Form : nullptr, "holder", Log);
      Holder->SetReference(Meter);
      Log.clear();
      if (MeterFirst) {
        delete Meter;
        EXPECT_EQ(Holder->Reference(), nullptr);
        EXPECT_EQ(Log[0], "~meter");
        EXPECT_EQ(Log[1], "holder -destroying");
        delete Holder;
      } else {
        delete Holder;
        EXPECT_EQ(Log[0], "~holder");
        EXPECT_EQ(Log[1], "meter -destroying");
        delete Meter; // must not reach the destroyed holder
      }
      EXPECT_EQ(Form.ComponentCount(), 0);
    }
  }
}

TEST(Component, OwnerDestructionWithLinkedChildrenLeavesNoDanglingLink) {
  std::vector<std::string> Log;
  auto *Form = new TProbe(nullptr, "form", Log);
  auto *Meter = new TProbe(Form, "meter", Log);
  auto *Holder = new TProbe(Form, "holder", Log); // destroyed first
  auto *Outside = new TProbe(nullptr, "outside", Log);
  Holder->SetReference(Meter);
  Outside->SetReference(Meter);
  Log.clear();
  delete Form;
  EXPECT_EQ(Outside->Reference(), nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"~form", "~holder", "meter -destroying", "~meter",
                                           "outside -destroying"}));
  delete Outside;
}

TEST(Component, RemoveFreeNotificationStopsTheMessages) {
  std::vector<std::string> Log;
  TProbe Holder(nullptr, "holder", Log);
  auto *Meter = new TProbe(nullptr, "meter", Log);
  Holder.SetReference(Meter);
  Holder.FreeNotification(Meter); // a second link is the same link
  Holder.SetReference(nullptr);
  Log.clear();
  delete Meter;
  EXPECT_EQ(Log, (std::vector<std::string>{"~meter"}));
  // Null and self are ignored.
  Holder.FreeNotification(nullptr);
  Holder.FreeNotification(&Holder);
  Holder.RemoveFreeNotification(nullptr);
}

TEST(Component, AHandlerMayDestroyOtherLinkedComponents) {
  std::vector<std::string> Log;
  auto *A = new TProbe(nullptr, "a", Log);
  auto *B = new TProbe(nullptr, "b", Log);
  auto *C = new TProbe(nullptr, "c", Log);
  B->SetReference(A);
  C->SetReference(A);
  C->FreeNotification(B);
  // When c hears a go (c was linked last, so it hears first), it destroys
  // b, which is linked to both.
  C->OnRemove = [&](TComponent &) { delete B; };
  Log.clear();
  delete A;
  EXPECT_EQ(Log, (std::vector<std::string>{"~a", "c -destroying", "~b", "c -destroying"}));
  EXPECT_EQ(C->Reference(), nullptr);
  delete C;
}

TEST(Component, LinkingToAComponentBeingDestroyedIsRefused) {
  std::vector<std::string> Log;
  auto *Survivor = new TProbe(nullptr, "survivor", Log);
  auto *Going = new TProbe(nullptr, "going", Log);
  Survivor->SetReference(Going);
  Survivor->OnRemove = [&](TComponent &AComponent) { Survivor->FreeNotification(&AComponent); };
  delete Going;
  Log.clear();
  // Had the relink been accepted, the survivor would now hold a link to
  // freed memory and notify it here.
  delete Survivor;
  EXPECT_EQ(Log, (std::vector<std::string>{"~survivor"}));
}

TEST(Component, LoadingAndDesigningStates) {
  std::vector<std::string> Log;
  TProbe Form(nullptr, "form", Log);
  auto *A = new TProbe(&Form, "a", Log);
  Form.BeginLoad();
  EXPECT_TRUE(Form.HasState(csLoading));
  EXPECT_TRUE(A->HasState(csLoading));
  auto *B = new TProbe(&Form, "b", Log); // joins while loading
  EXPECT_TRUE(B->HasState(csLoading));
  Log.clear();
  Form.EndLoad();
  EXPECT_EQ(Log, (std::vector<std::string>{"a loaded", "b loaded", "form loaded"}));
  EXPECT_EQ(Form.ComponentState() & csLoading, 0u);
  Log.clear();
  Form.EndLoad(); // not loading: nothing to finish
  EXPECT_TRUE(Log.empty());

  Form.SetDesigning(true);
  EXPECT_TRUE(A->HasState(csDesigning));
  auto *C = new TProbe(&Form, "c", Log);
  EXPECT_TRUE(C->HasState(csDesigning));
  Form.SetDesigning(false, false);
  EXPECT_FALSE(Form.HasState(csDesigning));
  EXPECT_TRUE(A->HasState(csDesigning));
  EXPECT_FALSE(Form.HasState(csDestroying));
}

} // namespace
} // namespace ovk
