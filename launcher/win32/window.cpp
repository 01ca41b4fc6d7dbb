/*
 * Builds the launcher's native windows from the design table and carries traffic both ways between
 * them and the logic in FForm. Input comes in through Run or ProcessMessages, passes
 * PreTranslateMessage for the keyboard, and reaches the static window procedures, which find the
 * object in the window's user data; clicks end in Dispatch. The logic answers through the
 * ILauncherView methods, which act on the handles in FControls and on the FBounds and FVisible
 * copies. Create must come before Show and Run, because it fills those handles. Focus and tab
 * order are worked out here from the design and FVisible, not by the system's dialog handling.
 */
#include "launcher/win32/window.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "launcher/error_box.h"
#include "launcher/form_layout.h"
#include "launcher/win32/dialogs.h"
#include "launcher/win32/fonts.h"
#include "launcher/win32/win32_platform.h"
#include "platform/win32/shell_win32.h"

namespace ovk {

namespace {

using C = TControl;
using win32::Narrow;
using win32::Widen;

// Pixel sizes of the two fonts.
constexpr int WindowFontPixels = 13;
constexpr int BigFontPixels = 15;

// Window styles of the launcher window: a tool window with a small caption
// and the close box only, not resizable.
constexpr DWORD FormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
// The application's window: zero-sized, it only carries the taskbar button.
constexpr DWORD ApplicationStyle = WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;

std::string WindowText(HWND aWindow) {
  if (!aWindow) return {};
  // The length leaves out the terminator, so the buffer gets one more place: for "abc" the length
  // is 3, the buffer holds 4, and the resize to Got (3) drops the terminator again. Empty text and
  // a failed call both give 0 and end as an empty string.
  const int Length = ::GetWindowTextLengthW(aWindow);
  std::wstring Text(static_cast<size_t>(Length) + 1, L'\0');
  const int Got = ::GetWindowTextW(aWindow, Text.data(), Length + 1);
  Text.resize(static_cast<size_t>(std::max(Got, 0)));
  return Narrow(Text);
}

HICON LoadProgramIcon(int aSize) {
  return static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, aSize, aSize, LR_DEFAULTCOLOR));
}

// Null until WM_NCCREATE has stored the pointer and again after the destructor has cleared it, so
// callers must test the result.
TWin32LauncherWindow *WindowOf(HWND aWindow) {
  return reinterpret_cast<TWin32LauncherWindow *>(::GetWindowLongPtrW(aWindow, GWLP_USERDATA));
}

// Where a panel keeps its font among its window's extra bytes.
constexpr int PanelFontOffset = 0;

// A panel: white, with a lowered outer bevel; no caption.
void PaintPanel(HWND aWindow, HDC aDc) {
  RECT R;
  ::GetClientRect(aWindow, &R);
  ::FillRect(aDc, &R, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::DrawEdge(aDc, &R, BDR_SUNKENOUTER, BF_RECT);
}

// Keeps the object pointer of a window created with it as its create
// parameter.
void BindOnCreate(HWND aWindow, UINT aMessage, LPARAM aL) {
  // WM_NCCREATE is the message that brings the create parameter. A top-level window can get
  // WM_GETMINMAXINFO before it; WindowOf is still null then and the default procedure answers.
  if (aMessage != WM_NCCREATE) return;
  auto *Create = reinterpret_cast<CREATESTRUCTW *>(aL);
  ::SetWindowLongPtrW(aWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
}

} // namespace

TWin32LauncherWindow::TWin32LauncherWindow(TLauncherPlatform &aPlatform,
                                           const TUnzipperFactory &aUnzipperFactory,
                                           const std::string &aArchivePassword, const TVisualStyle *aStyle)
    : FPlatform(aPlatform), FStyle(aStyle) {
  // Made in the body, not in the initialiser list, because it receives *this: by now the meters,
  // the arrays and the flags are all initialised.
  FForm = std::make_unique<TSDIAppForm>(*this, aPlatform, aUnzipperFactory, aArchivePassword);
  // Copies the starting geometry and visibility, so Bounds and Visible can answer before any
  // window exists.
  for (const TControlDesign &D : FormDesign()) {
    FBounds[Index(D.Id)] = D.Bounds;
    FVisible[Index(D.Id)] = D.Visible;
  }
  FMeter1.SetOnProcessMessages([this] { ProcessMessages(); });
  FMeter2.SetOnProcessMessages([this] { ProcessMessages(); });
}

TWin32LauncherWindow::~TWin32LauncherWindow() {
  // The logic (and the unzipper that holds the meters) goes before the
  // windows, which no longer point here while they are destroyed.
  FForm.reset();
  // Clears the shell's owner only while it is still this object's window; an owner set by someone
  // else since then stays.
  if (win32::ShellOwnerWindow() == FApplication) win32::SetShellOwnerWindow(nullptr);
  SetErrorBoxOwner(nullptr, {});
  // DestroyWindow sends more messages. With the pointer cleared they go to the default procedure,
  // not to handlers that would use the FForm already released.
  for (HWND Window : {FHandle, FApplication, Control(C::Panel1), Control(C::Panel2)})
    if (Window && ::IsWindow(Window)) ::SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
  // The owned window goes before its owner, and its child controls go with it. IsWindow guards
  // against a handle whose window is already gone.
  if (FHandle && ::IsWindow(FHandle)) ::DestroyWindow(FHandle);
  if (FApplication && ::IsWindow(FApplication)) ::DestroyWindow(FApplication);
  // The controls use the fonts and ControlColor's brush as long as they exist, so these are
  // deleted last.
  for (HGDIOBJ Object :
       {static_cast<HGDIOBJ>(FWindowFont), static_cast<HGDIOBJ>(FBigFont), static_cast<HGDIOBJ>(FWhiteBrush)})
    if (Object) ::DeleteObject(Object);
}

// ---- creation ----

void TWin32LauncherWindow::RegisterClasses(HINSTANCE aInstance) {
  auto Register = [aInstance](const wchar_t *aName, WNDPROC aProc, HBRUSH aBackground, HICON aIcon,
                              HICON aSmall, int aExtraBytes) {
    WNDCLASSEXW C;
    // A class name can be registered only once per module, so a later Create in the same process
    // keeps the class it finds.
    if (::GetClassInfoExW(aInstance, aName, &C)) return;
    ::ZeroMemory(&C, sizeof C);
    C.cbSize = sizeof C;
    C.lpfnWndProc = aProc;
    C.hInstance = aInstance;
    C.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    C.hbrBackground = aBackground;
    C.hIcon = aIcon;
    C.hIconSm = aSmall;
    C.cbWndExtra = aExtraBytes;
    C.lpszClassName = aName;
    ::RegisterClassExW(&C);
  };
  HICON Large = LoadProgramIcon(::GetSystemMetrics(SM_CXICON));
  HICON Small = LoadProgramIcon(::GetSystemMetrics(SM_CXSMICON));
  Register(ApplicationClassName, ApplicationProc, nullptr, Large, Small, 0);
  Register(FormClassName, FormProc, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)), Large, Small, 0);
  // No background brush, because PanelProc paints the whole client area itself; the extra bytes
  // are the slot at PanelFontOffset.
  Register(PanelClassName, PanelProc, nullptr, nullptr, nullptr, sizeof(LONG_PTR));
  TAbMeter::RegisterClass(aInstance);
}

// Works in order of need: classes and fonts, the application window, the launcher window it owns,
// the controls, and last FormCreate. A window that cannot be created raises an exception, and what
// was made so far is left to the destructor.
void TWin32LauncherWindow::Create() {
  HINSTANCE Instance = ::GetModuleHandleW(nullptr);
  RegisterClasses(Instance);
  FWhiteBrush = ::CreateSolidBrush(RGB(255, 255, 255));
  FFontFace = ChooseHangulFace();
  FWindowFont = CreateHangulFont(FFontFace, WindowFontPixels);
  FBigFont = CreateHangulFont(FFontFace, BigFontPixels);

  const std::wstring Title = Widen(FForm->Title());
  const int ScreenWidth = ::GetSystemMetrics(SM_CXSCREEN), ScreenHeight = ::GetSystemMetrics(SM_CYSCREEN);
  FApplication = ::CreateWindowExW(0, ApplicationClassName, Title.c_str(), ApplicationStyle, ScreenWidth / 2,
                                   ScreenHeight / 2, 0, 0, nullptr, nullptr, Instance, this);
  if (!FApplication)
    throw Exception("Cannot create the application window: " + SysErrorMessage(win32::LastErrorCode()));

  // The window at its client size; it is centred when shown.
  RECT Frame = {0, 0, FormClientWidth, FormClientHeight};
  ::AdjustWindowRectEx(&Frame, FormStyle, FALSE, FormExStyle);
  const std::wstring Caption = Widen(std::string(DesignOf(C::Form).Text));
  // For a WS_POPUP window the parent argument names the owner, so this stays a top-level window,
  // tied to FApplication.
  FHandle = ::CreateWindowExW(FormExStyle, FormClassName, Caption.c_str(), FormStyle, 0, 0,
                              Frame.right - Frame.left, Frame.bottom - Frame.top, FApplication, nullptr,
                              Instance, this);
  if (!FHandle)
    throw Exception("Cannot create the launcher window: " + SysErrorMessage(win32::LastErrorCode()));
  // Must precede CreateControls, which looks up the parent of the form's direct children through
  // Control(C::Form).
  FControls[Index(C::Form)] = FHandle;
  ::SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FWindowFont), FALSE);
  CreateControls();

  // The shell's dialogs and the error box belong to the application.
  win32::SetShellOwnerWindow(FApplication);
  SetErrorBoxOwner(FHandle, FForm->Title());

  // Comes last because the logic may use the view at once, and the view methods need the control
  // handles; the error box also has its owner and title by now.
  FForm->Dispatch(&TSDIAppForm::FormCreate);
}

void TWin32LauncherWindow::CreateControls() {
  HINSTANCE Instance = ::GetModuleHandleW(nullptr);
  // The design must list a panel before the controls on it: the parent's handle is read from
  // FControls, which an earlier turn of this loop filled. A child window without a parent cannot
  // be created.
  for (const TControlDesign &D : FormDesign()) {
    if (D.Kind == TControlKind::ckForm) continue;
    HWND Parent = Control(D.Parent);
    const int Id = ControlId(D.Id);
    const std::wstring Text = Widen(std::string(D.Text));
    // WS_CLIPSIBLINGS keeps a covered control from painting over the panel that lies above it.
    DWORD Style = WS_CHILD | WS_CLIPSIBLINGS | (D.Visible ? WS_VISIBLE : 0);
    DWORD ExStyle = 0;
    const wchar_t *Class = nullptr;
    switch (D.Kind) {
    case TControlKind::ckLabel:
      Class = L"STATIC";
      // Shows an ampersand in the text as it is, instead of underlining the character after it.
      Style |= SS_NOPREFIX;
      if (D.Align == TTextAlign::taCenter)
        Style |= SS_CENTER; // wraps words
      else if (D.Align == TTextAlign::taVCenter)
        Style |= SS_LEFT | SS_CENTERIMAGE; // one line, vertically centred
      else
        Style |= D.WordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP;
      break;
    case TControlKind::ckButton:
      Class = L"BUTTON";
      // An owner-drawn button paints nothing itself; its parent gets WM_DRAWITEM, which ends in
      // DrawItem. Without a style the system draws the button, so this choice and the FStyle test
      // in DrawItem must agree.
      Style |= WS_TABSTOP | (FStyle ? BS_OWNERDRAW : BS_PUSHBUTTON);
      break;
    case TControlKind::ckCheckBox:
      Class = L"BUTTON";
      Style |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case TControlKind::ckEdit:
      Class = L"EDIT";
      Style |= WS_TABSTOP | ES_AUTOHSCROLL;
      ExStyle |= WS_EX_CLIENTEDGE;
      break;
    case TControlKind::ckPanel:
      Class = PanelClassName;
      // PaintPanel fills the whole client area and would wipe out the controls on the panel
      // without this clipping.
      Style |= WS_CLIPCHILDREN;
      ExStyle |= WS_EX_CONTROLPARENT;
      break;
    case TControlKind::ckProgressBar: Class = PROGRESS_CLASSW; break;
    case TControlKind::ckMeter:
    case TControlKind::ckForm: break;
    }
    HWND Window = nullptr;
    // A meter creates its own window, so Class stays null for it and is not used.
    if (D.Kind == TControlKind::ckMeter) {
      TAbMeter &M = AbMeter(D.Id);
      M.CreateHandle(Parent, Id, D.Bounds.Left, D.Bounds.Top, D.Bounds.Width, D.Bounds.Height);
      Window = M.Handle();
    } else {
      // For a child window the menu argument carries the control id. Only panels get this as
      // create parameter, because only PanelProc reads it through BindOnCreate.
      Window =
          ::CreateWindowExW(ExStyle, Class, Text.c_str(), Style, D.Bounds.Left, D.Bounds.Top, D.Bounds.Width,
                            D.Bounds.Height, Parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                            Instance, D.Kind == TControlKind::ckPanel ? this : nullptr);
    }
    if (!Window)
      throw Exception("Cannot create the control " + std::string(ControlName(D.Id)) + ": " +
                      SysErrorMessage(win32::LastErrorCode()));
    FControls[Index(D.Id)] = Window;
    // A later control lies above the earlier ones of its parent.
    ::SetWindowPos(Window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SendMessageW(Window, WM_SETFONT,
                   reinterpret_cast<WPARAM>(D.Font == TControlFont::cfBig ? FBigFont : FWindowFont), FALSE);
    if (D.Kind == TControlKind::ckCheckBox)
      ::SendMessageW(Window, BM_SETCHECK, D.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

void TWin32LauncherWindow::Show() {
  RECT Frame;
  ::GetWindowRect(FHandle, &Frame);
  // The size includes the frame. On a screen 1920 wide, a window 540 wide gets its left edge at
  // (1920 - 540) / 2 = 690.
  const int Width = Frame.right - Frame.left, Height = Frame.bottom - Frame.top;
  const int Left = (::GetSystemMetrics(SM_CXSCREEN) - Width) / 2;
  const int Top = (::GetSystemMetrics(SM_CYSCREEN) - Height) / 2;
  ::SetWindowPos(FHandle, nullptr, Left, Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(FApplication, SW_SHOWNOACTIVATE);
  ::ShowWindow(FHandle, SW_SHOW);
  ::SetForegroundWindow(FHandle);
  ::UpdateWindow(FHandle);
  // With no control remembered in FFocused, this ends at the first tab stop.
  RestoreFocus();
}

// ---- the message loop ----

int TWin32LauncherWindow::Run() {
  MSG Message;
  // FQuit is tested before waiting because ProcessMessages, called inside a handler, may already
  // have taken WM_QUIT from the queue; GetMessageW would then wait for a message that is gone.
  while (!FQuit) {
    const BOOL Got = ::GetMessageW(&Message, nullptr, 0, 0);
    if (Got == 0) {
      FQuit = true;
      FExitCode = static_cast<int>(Message.wParam);
      break;
    }
    // GetMessageW reports an error with -1. Message holds nothing usable then, so the loop ends
    // with the exit code as it stands.
    if (Got == -1) break;
    if (PreTranslateMessage(Message)) continue;
    ::TranslateMessage(&Message);
    ::DispatchMessageW(&Message);
  }
  return FExitCode;
}

// Handles what is waiting and returns without blocking, so that a long-running handler can keep
// the window alive. The messages take the same path as in Run, so a click can arrive while an
// earlier handler is still on the stack.
void TWin32LauncherWindow::ProcessMessages() {
  MSG Message;
  while (::PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
    // PeekMessageW hands out WM_QUIT like any other message and removes it, so it has to be
    // recorded here for Run to see.
    if (Message.message == WM_QUIT) {
      // The loop ends once the running handler returns.
      FQuit = true;
      FExitCode = static_cast<int>(Message.wParam);
      break;
    }
    if (PreTranslateMessage(Message)) continue;
    ::TranslateMessage(&Message);
    ::DispatchMessageW(&Message);
  }
}

// The request is noted at once, but FQuit turns true only when one of the two loops takes the quit
// message.
void TWin32LauncherWindow::Terminate() {
  FTerminateRequested = true;
  ::PostQuitMessage(0);
}

// The windows are hidden, not destroyed: a flow that is still running can go on using the view,
// and the destructor destroys them later.
void TWin32LauncherWindow::Close() {
  // Closing ends the program; a flow that is running finishes first (its
  // handler returns before the loop ends).
  ::ShowWindow(FHandle, SW_HIDE);
  ::ShowWindow(FApplication, SW_HIDE);
  ::PostQuitMessage(0);
}

// ---- window procedures ----

LRESULT CALLBACK TWin32LauncherWindow::ApplicationProc(HWND aWindow, UINT aMessage, WPARAM aW, LPARAM aL) {
  try {
    BindOnCreate(aWindow, aMessage, aL);
    // FApplication is assigned when CreateWindowExW returns, so messages sent during creation fail
    // this comparison and get the default handling. FormProc does the same with FHandle.
    if (TWin32LauncherWindow *Self = WindowOf(aWindow); Self && Self->FApplication == aWindow)
      return Self->HandleApplicationMessage(aMessage, aW, aL);
  } catch (...) {
    ShowUncaughtError(std::current_exception());
    return 0;
  }
  return ::DefWindowProcW(aWindow, aMessage, aW, aL);
}

LRESULT TWin32LauncherWindow::HandleApplicationMessage(UINT aMessage, WPARAM aW, LPARAM aL) {
  switch (aMessage) {
  case WM_SETFOCUS:
    // Chosen on the taskbar: the launcher window takes over.
    if (FHandle && ::IsWindowVisible(FHandle) && ::IsWindowEnabled(FHandle)) ::SetActiveWindow(FHandle);
    return 0;
  // The default handling would destroy this window and the launcher window it owns. Passing the
  // request on makes both ways of closing end in Close.
  case WM_CLOSE:
    // Closed from the taskbar.
    if (FHandle) ::PostMessageW(FHandle, WM_CLOSE, 0, 0);
    return 0;
  default: return ::DefWindowProcW(FApplication, aMessage, aW, aL);
  }
}

LRESULT CALLBACK TWin32LauncherWindow::FormProc(HWND aWindow, UINT aMessage, WPARAM aW, LPARAM aL) {
  try {
    BindOnCreate(aWindow, aMessage, aL);
    if (TWin32LauncherWindow *Self = WindowOf(aWindow); Self && Self->FHandle == aWindow)
      return Self->HandleFormMessage(aMessage, aW, aL);
  } catch (...) {
    ShowUncaughtError(std::current_exception());
    return 0;
  }
  return ::DefWindowProcW(aWindow, aMessage, aW, aL);
}

LRESULT CALLBACK TWin32LauncherWindow::PanelProc(HWND aWindow, UINT aMessage, WPARAM aW, LPARAM aL) {
  try {
    BindOnCreate(aWindow, aMessage, aL);
    TWin32LauncherWindow *Self = WindowOf(aWindow);
    switch (aMessage) {
    // Claims the background is erased, since PaintPanel covers all of it; erasing first would only
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT Ps;
      HDC Dc = ::BeginPaint(aWindow, &Ps);
      PaintPanel(aWindow, Dc);
      ::EndPaint(aWindow, &Ps);
      return 0;
    }
    // Here the caller supplies the device context in the first parameter, so there is no
    // BeginPaint.
    case WM_PRINTCLIENT: PaintPanel(aWindow, reinterpret_cast<HDC>(aW)); return 0;
    case WM_SETFONT:
      // The panel's font (its caption is not drawn; kept for WM_GETFONT).
      ::SetWindowLongPtrW(aWindow, PanelFontOffset, static_cast<LONG_PTR>(aW));
      return 0;
    case WM_GETFONT: return ::GetWindowLongPtrW(aWindow, PanelFontOffset);
    // Controls send these to their direct parent, which is the panel. If they were not passed on,
    // buttons on a panel would do nothing when clicked and styled ones would stay undrawn.
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
      // The controls on a panel are the window's controls.
      if (Self && Self->FHandle) return Self->HandleFormMessage(aMessage, aW, aL);
      break;
    default: break;
    }
  } catch (...) {
    ShowUncaughtError(std::current_exception());
    return 0;
  }
  return ::DefWindowProcW(aWindow, aMessage, aW, aL);
}

LRESULT TWin32LauncherWindow::HandleFormMessage(UINT aMessage, WPARAM aW, LPARAM aL) {
  switch (aMessage) {
  case WM_COMMAND:
    // BN_CLICKED is 0, which a menu command also has in its high word; a non-zero aL, the
    // control's handle, tells a real button click apart.
    if (HIWORD(aW) == BN_CLICKED && aL) Click(LOWORD(aW));
    return 0;
  case WM_CTLCOLORSTATIC:
  case WM_CTLCOLORBTN: return ControlColor(reinterpret_cast<HDC>(aW), reinterpret_cast<HWND>(aL));
  case WM_DRAWITEM: DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT *>(aL)); return TRUE;
  case WM_ACTIVATE:
    // On leaving, the focus is remembered only if a control has it. Both branches return without
    // the default handling, which on activation would put the focus on the form itself.
    if (LOWORD(aW) == WA_INACTIVE) {
      HWND Focus = ::GetFocus();
      if (Focus && ::IsChild(FHandle, Focus)) FFocused = Focus;
    } else {
      RestoreFocus();
    }
    return 0;
  case WM_SETFOCUS: RestoreFocus(); return 0;
  case WM_CLOSE: Close(); return 0;
  default: return ::DefWindowProcW(FHandle, aMessage, aW, aL);
  }
}

LRESULT TWin32LauncherWindow::ControlColor(HDC aDc, HWND aControl) {
  const TControl Id = ControlOfId(::GetDlgCtrlID(aControl));
  // Label1 and Label4 are black; the other labels and the check boxes have
  // the window-text colour. Everything sits on white.
  const bool Black = Id == C::Label1 || Id == C::Label4;
  ::SetTextColor(aDc, Black ? RGB(0, 0, 0) : ::GetSysColor(COLOR_WINDOWTEXT));
  ::SetBkColor(aDc, RGB(255, 255, 255));
  // Windows paints the control's background with this brush but does not take it over; the
  // destructor deletes it.
  return reinterpret_cast<LRESULT>(FWhiteBrush);
}

void TWin32LauncherWindow::DrawItem(const DRAWITEMSTRUCT &aItem) {
  if (aItem.CtlType != ODT_BUTTON || !FStyle) return;
  // White matches the form and the panels, so the corners outside the rounded face blend in.
  DrawStyledButton(*FStyle, aItem, RGB(255, 255, 255));
}

TControl TWin32LauncherWindow::ControlOfId(int aId) const {
  // Id 103 gives offset 3, the control with that value. Id 100 and anything outside the range give
  // Form, as does the 0 that GetDlgCtrlID returns for a null window, so callers need no separate
  // error value.
  const int Offset = aId - FirstControlId;
  if (Offset <= 0 || Offset >= ControlCount) return C::Form;
  return static_cast<TControl>(Offset);
}

void TWin32LauncherWindow::Click(int aId) {
  switch (ControlOfId(aId)) {
  case C::Button1: FForm->Dispatch(&TSDIAppForm::Button1Click); break;
  case C::Button2: FForm->Dispatch(&TSDIAppForm::Button2Click); break;
  case C::btnPath: FForm->Dispatch(&TSDIAppForm::btnPathClick); break;
  case C::btnCopyStart: FForm->Dispatch(&TSDIAppForm::btnCopyStartClick); break;
  default: break; // the check boxes keep their own state
  }
}

// ---- keyboard ----

bool TWin32LauncherWindow::IsTabStop(TControl aControl) const {
  const TControlDesign &D = DesignOf(aControl);
  if (D.TabOrder < 0) return false;
  if (D.Kind != TControlKind::ckButton && D.Kind != TControlKind::ckCheckBox &&
      D.Kind != TControlKind::ckEdit)
    return false;
  // Reads FVisible rather than asking the window, so the answer holds while the launcher window
  // itself is still hidden. Only the direct parent is checked below; outer levels are left to
  // TabSequence.
  if (!FVisible[Index(aControl)] || !::IsWindowEnabled(Control(aControl))) return false;
  return D.Parent == C::Form || FVisible[Index(D.Parent)];
}

std::vector<TControl> TWin32LauncherWindow::TabSequence() const {
  // The window's tab stops in tab order, or those of the top panel when one
  // is shown (it covers the rest).
  TControl Container = C::Form;
  // Panel2 is tested first, so its stops alone count when both panels are shown.
  if (FVisible[Index(C::Panel2)])
    Container = C::Panel2;
  else if (FVisible[Index(C::Panel1)])
    Container = C::Panel1;
  std::vector<TControl> Order;
  // A lambda cannot name itself, so it receives itself as an argument in order to recurse into
  // panels.
  auto Collect = [&](TControl aParent, auto &&aSelf) -> void {
    std::vector<const TControlDesign *> Children;
    for (const TControlDesign &D : FormDesign())
      if (D.Id != C::Form && D.Parent == aParent && D.TabOrder >= 0) Children.push_back(&D);
    // The stable sort leaves controls with equal TabOrder in the order of the design.
    std::stable_sort(Children.begin(), Children.end(), [](const TControlDesign *A, const TControlDesign *B) {
      return A->TabOrder < B->TabOrder;
    });
    for (const TControlDesign *D : Children) {
      // A hidden panel adds nothing, which keeps its controls out of the form's own sequence; a
      // visible one puts its stops at its own place among its siblings.
      if (D->Kind == TControlKind::ckPanel) {
        if (FVisible[Index(D->Id)]) aSelf(D->Id, aSelf);
      } else if (IsTabStop(D->Id)) {
        Order.push_back(D->Id);
      }
    }
  };
  Collect(Container, Collect);
  return Order;
}

void TWin32LauncherWindow::FocusControl(TControl aControl) {
  HWND Target = Control(aControl);
  ::SetFocus(Target);
  // Selects the whole text, so typing replaces it. RestoreFocus calls SetFocus directly for a
  // remembered control and leaves its selection alone.
  if (DesignOf(aControl).Kind == TControlKind::ckEdit) ::SendMessageW(Target, EM_SETSEL, 0, -1);
}

void TWin32LauncherWindow::FocusNextControl(bool aBackward) {
  const std::vector<TControl> Order = TabSequence();
  if (Order.empty()) return;
  const TControl Current = ControlOfId(::GetDlgCtrlID(::GetFocus()));
  auto It = std::find(Order.begin(), Order.end(), Current);
  size_t Next = 0;
  // The focus is on no tab stop, for example on a panel or the form: Tab starts at the first stop,
  // Shift+Tab at the last.
  if (It == Order.end()) {
    Next = aBackward ? Order.size() - 1 : 0;
  } else {
    const size_t At = static_cast<size_t>(It - Order.begin());
    // Wraps at both ends. With 3 stops, back from 0 is (0 + 3 - 1) % 3 = 2 and forward from 2 is 3
    // % 3 = 0. Adding the size before subtracting keeps the unsigned value from wrapping below
    // zero.
    Next = aBackward ? (At + Order.size() - 1) % Order.size() : (At + 1) % Order.size();
  }
  FocusControl(Order[Next]);
}

void TWin32LauncherWindow::RestoreFocus() {
  if (FFocused && ::IsWindow(FFocused)) {
    const TControl Id = ControlOfId(::GetDlgCtrlID(FFocused));
    const std::vector<TControl> Order = TabSequence();
    // The remembered control may have been hidden, disabled or covered by a panel since, so it
    // gets the focus back only if it is still in the tab sequence.
    if (std::find(Order.begin(), Order.end(), Id) != Order.end()) {
      ::SetFocus(FFocused);
      return;
    }
  }
  FocusFirstControl();
}

void TWin32LauncherWindow::FocusFirstControl() {
  const std::vector<TControl> Order = TabSequence();
  if (!Order.empty()) {
    FocusControl(Order.front());
    return;
  }
  // Nothing to type into (the preparing panel): the top panel takes the keys.
  if (FVisible[Index(C::Panel2)])
    ::SetFocus(Control(C::Panel2));
  else if (FVisible[Index(C::Panel1)])
    ::SetFocus(Control(C::Panel1));
  else
    ::SetFocus(FHandle);
}

// Runs before translation, so a key used here produces no WM_CHAR and does not reach the control.
// Alt combinations arrive as WM_SYSKEYDOWN and pass untouched.
bool TWin32LauncherWindow::PreTranslateMessage(const MSG &aMessage) {
  if (aMessage.message != WM_KEYDOWN || !FHandle) return false;
  // Keys for windows outside the launcher window, such as a dialog's, are left to them.
  if (aMessage.hwnd != FHandle && !::IsChild(FHandle, aMessage.hwnd)) return false;
  // The high bit of GetKeyState means the key is down; Tab with Ctrl held is not taken.
  if (aMessage.wParam == VK_TAB && !(::GetKeyState(VK_CONTROL) & 0x8000)) {
    FocusNextControl((::GetKeyState(VK_SHIFT) & 0x8000) != 0);
    return true;
  }
  if (aMessage.wParam == VK_RETURN) {
    const TControl Id = ControlOfId(::GetDlgCtrlID(aMessage.hwnd));
    // Enter counts only on a push button that is a current tab stop; in the edit box or on a check
    // box it goes on as an ordinary key. BM_CLICK makes the button notify its parent, so the click
    // takes the same way as one by mouse and its handler runs before this returns.
    if (Id != C::Form && DesignOf(Id).Kind == TControlKind::ckButton && IsTabStop(Id)) {
      ::SendMessageW(aMessage.hwnd, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

// ---- ILauncherView ----

std::string TWin32LauncherWindow::Text(TControl aControl) const {
  if (DesignOf(aControl).Kind == TControlKind::ckMeter) return {};
  return WindowText(Control(aControl));
}

void TWin32LauncherWindow::SetText(TControl aControl, const std::string &aText) {
  if (DesignOf(aControl).Kind == TControlKind::ckMeter) return;
  ::SetWindowTextW(Control(aControl), Widen(aText).c_str());
}

TBounds TWin32LauncherWindow::Bounds(TControl aControl) const {
  if (aControl == C::Form) return {0, 0, FormClientWidth, FormClientHeight};
  return FBounds[Index(aControl)];
}

void TWin32LauncherWindow::SetBounds(TControl aControl, const TBounds &aBounds) {
  if (aControl == C::Form) return; // the window's size is fixed
  // Bounds answers from this copy and not from the window, so the two must change together.
  FBounds[Index(aControl)] = aBounds;
  ::SetWindowPos(Control(aControl), nullptr, aBounds.Left, aBounds.Top, aBounds.Width, aBounds.Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TWin32LauncherWindow::Visible(TControl aControl) const {
  return FVisible[Index(aControl)];
}

void TWin32LauncherWindow::SetVisible(TControl aControl, bool aVisible) {
  // Only Show and Close change whether the launcher window itself is shown.
  if (aControl == C::Form) return;
  // Must be set before the focus is moved below, because TabSequence decides from FVisible which
  // controls may take it.
  FVisible[Index(aControl)] = aVisible;
  HWND Window = Control(aControl);
  ::ShowWindow(Window, aVisible ? SW_SHOWNA : SW_HIDE);
  // A shown panel covers the choice: the keyboard focus moves onto it, so
  // that no key reaches a control it hides.
  if (aVisible && DesignOf(aControl).Kind == TControlKind::ckPanel) {
    HWND Focus = ::GetFocus();
    if (!Focus || !::IsChild(Window, Focus)) FocusFirstControl();
  } else if (!aVisible) {
    // The focus moves only if it was on the hidden control or inside it; otherwise the user's
    // place is kept.
    HWND Focus = ::GetFocus();
    if (Focus && (Focus == Window || ::IsChild(Window, Focus))) RestoreFocus();
  }
}

bool TWin32LauncherWindow::Checked(TControl aControl) const {
  // Other kinds have no check state and read as unchecked; SetChecked ignores them in the same
  // way.
  if (DesignOf(aControl).Kind != TControlKind::ckCheckBox) return false;
  return ::SendMessageW(Control(aControl), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TWin32LauncherWindow::SetChecked(TControl aControl, bool aChecked) {
  if (DesignOf(aControl).Kind != TControlKind::ckCheckBox) return;
  ::SendMessageW(Control(aControl), BM_SETCHECK, aChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}

IAbProgressMeter &TWin32LauncherWindow::Meter(TControl aControl) {
  // AbMeter returns the second meter for anything that is not AbMeter1, so a wrong control has to
  // be caught here.
  OVK_ASSERT(aControl == C::AbMeter1 || aControl == C::AbMeter2, "not a meter");
  return AbMeter(aControl);
}

void TWin32LauncherWindow::ShowMessageBox(const std::string &aText, const std::string &aCaption,
                                          TMessageBoxKind aKind) {
  // While the launcher window is hidden, before Show or after Close, the box gets no owner.
  HWND Owner = FHandle && ::IsWindowVisible(FHandle) ? FHandle : nullptr;
  ShowLauncherMessageBox(Owner, aText, aCaption, aKind);
}

std::optional<std::string> TWin32LauncherWindow::BrowseForFolder(const std::string &aPrompt,
                                                                 const std::string &aRoot) {
  // Owned by the application's window, as the shell's other dialogs are;
  // shown over the launcher window.
  return BrowseForFolderDialog(FApplication, aPrompt, FolderBrowserRoot(aRoot), FHandle);
}

TReplaceAnswer TWin32LauncherWindow::AskReplace(const std::string &aNativeFile) {
  return AskReplaceDialog(FHandle, FForm->Title(), aNativeFile);
}

} // namespace ovk
