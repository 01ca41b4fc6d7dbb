#include "launcher/win32/meter.h"

#include <commctrl.h>

#include "launcher/win32/dialogs.h"

namespace ovk {

TAbMeter::~TAbMeter() {
  if (FHandle && ::IsWindow(FHandle)) {
    // The window no longer points here.
    ::SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
    ::DestroyWindow(FHandle);
  }
}

void TAbMeter::RegisterClass(HINSTANCE aInstance) {
  WNDCLASSEXW C;
  if (::GetClassInfoExW(aInstance, ClassName, &C)) return;
  ::ZeroMemory(&C, sizeof C);
  C.cbSize = sizeof C;
  C.style = CS_HREDRAW | CS_VREDRAW;
  C.lpfnWndProc = WindowProc;
  C.hInstance = aInstance;
  C.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  C.hbrBackground = nullptr; // every pixel is painted
  C.lpszClassName = ClassName;
  ::RegisterClassExW(&C);
}

void TAbMeter::CreateHandle(HWND aParent, int aId, int aLeft, int aTop, int aWidth, int aHeight) {
  HINSTANCE Instance = ::GetModuleHandleW(nullptr);
  RegisterClass(Instance);
  FHandle =
      ::CreateWindowExW(0, ClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, aLeft, aTop, aWidth,
                        aHeight, aParent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(aId)), Instance, this);
}

void TAbMeter::DoProgress(uint8_t Progress) {
  if (Progress > 100) Progress = 100;
  if (Progress == FValue) return;
  FValue = Progress;
  RepaintNow();
  if (FOnProcessMessages) FOnProcessMessages();
}

void TAbMeter::Reset() {
  FValue = 0;
  RepaintNow();
}

void TAbMeter::RepaintNow() {
  if (!FHandle) return;
  ::InvalidateRect(FHandle, nullptr, FALSE);
  // Painted now, also while the control or its panel is hidden (then there
  // is nothing to paint and UpdateWindow returns at once).
  ::UpdateWindow(FHandle);
  ++FPaintCount;
}

void TAbMeter::Paint(HDC aDc, const RECT &aClient) const {
  const int Width = aClient.right - aClient.left;
  const int Height = aClient.bottom - aClient.top;
  if (Width <= 0 || Height <= 0) return;
  // Drawn off screen first, so a fast run of values does not flicker.
  HDC Memory = ::CreateCompatibleDC(aDc);
  HBITMAP Bitmap = ::CreateCompatibleBitmap(aDc, Width, Height);
  HGDIOBJ OldBitmap = ::SelectObject(Memory, Bitmap);

  RECT All = {0, 0, Width, Height};
  ::FillRect(Memory, &All, ::GetSysColorBrush(COLOR_BTNFACE));
  // The bar inside a one-pixel edge.
  RECT Bar = {1, 1, Width - 1, Height - 1};
  const int BarWidth = Bar.right - Bar.left;
  if (BarWidth > 0 && FValue > 0) {
    RECT Filled = Bar;
    Filled.right = Bar.left + BarWidth * FValue / 100;
    HBRUSH Navy = ::CreateSolidBrush(FilledColor);
    ::FillRect(Memory, &Filled, Navy);
    ::DeleteObject(Navy);
  }
  // Ten segments: a tick between each two, across the whole height, in the
  // button-face colour over the filled part and the shadow colour over the
  // empty one.
  const int FilledRight = Bar.left + BarWidth * FValue / 100;
  for (int I = 1; I < TickCount; ++I) {
    const int X = Bar.left + BarWidth * I / TickCount;
    RECT Tick = {X, Bar.top, X + 1, Bar.bottom};
    ::FillRect(Memory, &Tick, ::GetSysColorBrush(X < FilledRight ? COLOR_BTNFACE : COLOR_BTNSHADOW));
  }
  ::FrameRect(Memory, &All, ::GetSysColorBrush(COLOR_BTNSHADOW));

  ::BitBlt(aDc, aClient.left, aClient.top, Width, Height, Memory, 0, 0, SRCCOPY);
  ::SelectObject(Memory, OldBitmap);
  ::DeleteObject(Bitmap);
  ::DeleteDC(Memory);
}

LRESULT CALLBACK TAbMeter::WindowProc(HWND aWindow, UINT aMessage, WPARAM aW, LPARAM aL) {
  // No exception leaves a window procedure.
  try {
    if (aMessage == WM_NCCREATE) {
      auto *Create = reinterpret_cast<CREATESTRUCTW *>(aL);
      auto *Self = static_cast<TAbMeter *>(Create->lpCreateParams);
      ::SetWindowLongPtrW(aWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Self));
      if (Self) Self->FHandle = aWindow;
    }
    auto *Self = reinterpret_cast<TAbMeter *>(::GetWindowLongPtrW(aWindow, GWLP_USERDATA));
    switch (aMessage) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT Ps;
      HDC Dc = ::BeginPaint(aWindow, &Ps);
      if (Self) {
        RECT Client;
        ::GetClientRect(aWindow, &Client);
        Self->Paint(Dc, Client);
      }
      ::EndPaint(aWindow, &Ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      // Drawn into a given device context (PrintWindow, tests).
      if (Self) {
        RECT Client;
        ::GetClientRect(aWindow, &Client);
        Self->Paint(reinterpret_cast<HDC>(aW), Client);
      }
      return 0;
    case PBM_GETPOS: return Self ? Self->FValue : 0;
    case WM_NCDESTROY:
      if (Self) Self->FHandle = nullptr;
      ::SetWindowLongPtrW(aWindow, GWLP_USERDATA, 0);
      break;
    default: break;
    }
  } catch (...) {
    ShowUncaughtError(std::current_exception());
  }
  return ::DefWindowProcW(aWindow, aMessage, aW, aL);
}

} // namespace ovk
