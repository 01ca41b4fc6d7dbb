// TAbMeter: the window's progress meter (AbMeter1, AbMeter2) as a Win32
// control of its own window class "TAbMeter". A horizontal bar split into
// ten segments by tick marks: the empty part in the button-face colour, the
// filled part navy, a thin shadow edge around it.
//
// A changed value repaints the control at once (not at the next WM_PAINT)
// and then lets the window process its pending messages, so that the window
// stays painted and answers clicks and closing while a long extraction runs
// inside one click handler. The same value again does nothing; Reset shows 0
// and repaints without processing messages.
//
// Another process can read the value: the control answers PBM_GETPOS as a
// progress bar does.
#pragma once

#include <functional>

#include "archive/progress_meter.h"
#include "platform/win32/win32_api.h"

namespace ovk {

class TAbMeter final : public IAbProgressMeter {
public:
  // The window class name.
  static constexpr const wchar_t *ClassName = L"TAbMeter";
  // Number of segments the tick marks divide the bar into.
  static constexpr int TickCount = 10;
  // The filled part's colour: navy.
  static constexpr COLORREF FilledColor = RGB(0, 0, 128);

  TAbMeter() = default;
  ~TAbMeter() override;
  TAbMeter(const TAbMeter &) = delete;
  TAbMeter &operator=(const TAbMeter &) = delete;

  // Registers the window class once per process.
  static void RegisterClass(HINSTANCE aInstance);
  // Creates the control as a child of aParent.
  void CreateHandle(HWND aParent, int aId, int aLeft, int aTop, int aWidth, int aHeight);
  HWND Handle() const { return FHandle; }

  // Called after each repaint of a changed value (the window's message
  // processing); nothing when empty.
  void SetOnProcessMessages(std::function<void()> aHandler) { FOnProcessMessages = std::move(aHandler); }

  // ---- IAbProgressMeter ----
  void DoProgress(uint8_t Progress) override;
  void Reset() override;

  uint8_t Value() const { return FValue; }
  // How often a changed value was painted (the tests' view of "repaints at once").
  int PaintCount() const { return FPaintCount; }

private:
  static LRESULT CALLBACK WindowProc(HWND aWindow, UINT aMessage, WPARAM aW, LPARAM aL);
  void Paint(HDC aDc, const RECT &aClient) const;
  void RepaintNow();

  HWND FHandle = nullptr;
  uint8_t FValue = 0;
  int FPaintCount = 0;
  std::function<void()> FOnProcessMessages;
};

} // namespace ovk
