// The native Win32 window of the launcher, in this process under Wine (or on
// Windows): controls, positions, fonts and stacking of the design; the four
// choice states against a fake drive (including a CD-ROM volume of exactly
// 950000000 bytes, which Wine cannot set up); the panels, the keyboard, the
// meters, the error box, the folder browser and closing in the middle of a
// flow. Dialogs are answered from a thread timer that runs inside their modal
// loops. Each choice state is also saved as a bitmap in
// <build>/launcher-win32-shots.
#include "platform/win32/win32_api.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/exceptions.h"
#include "launcher/form_layout.h"
#include "launcher/settings.h"
#include "launcher/win32/dialogs.h"
#include "launcher/win32/fonts.h"
#include "launcher/win32/style.h"
#include "launcher/win32/win32_platform.h"
#include "launcher/win32/window.h"
#include "tests/launcher/launcher_fakes.h"

namespace ovk::test {
namespace {

using C = TControl;
using win32::Narrow;
using win32::Widen;

std::string ClassOf(HWND aWindow) {
  wchar_t Name[128] = L"";
  ::GetClassNameW(aWindow, Name, 128);
  return Narrow(static_cast<const wchar_t *>(Name));
}

std::string TextOf(HWND aWindow) {
  wchar_t Text[1024] = L"";
  ::SendMessageW(aWindow, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(Text));
  return Narrow(static_cast<const wchar_t *>(Text));
}

TBounds BoundsInParent(HWND aWindow) {
  RECT R;
  ::GetWindowRect(aWindow, &R);
  ::MapWindowPoints(nullptr, ::GetParent(aWindow), reinterpret_cast<POINT *>(&R), 2);
  return {R.left, R.top, R.right - R.left, R.bottom - R.top};
}

bool OwnVisible(HWND aWindow) {
  return (::GetWindowLongW(aWindow, GWL_STYLE) & WS_VISIBLE) != 0;
}

// Handles what is pending. A quit request (a flow that ended) is dropped:
// here the test runs the loop.
void Pump() {
  MSG M;
  while (::PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE)) {
    if (M.message == WM_QUIT) continue;
    ::TranslateMessage(&M);
    ::DispatchMessageW(&M);
  }
}

// Counts WM_APP messages sent to a probe window.
int *ProbeCounter = nullptr;
LRESULT CALLBACK ProbeProc(HWND aWindow, UINT aMessage, WPARAM aW, LPARAM aL) {
  if (aMessage == WM_APP && ProbeCounter) ++*ProbeCounter;
  return ::DefWindowProcW(aWindow, aMessage, aW, aL);
}

// ---- answering dialogs from inside their modal loops ----

// What a dialog showed.
struct TSeenDialog {
  std::string Caption;
  std::string Text;                 // a message box's text
  bool ErrorIcon = false;           // a message box shows an icon
  std::vector<std::string> Statics; // the folder browser's texts
  std::string TreeRoot;             // the folder browser's top item
  HWND Owner = nullptr;
  bool FolderBrowser = false;
};

// Answers the dialogs this thread shows: a thread timer finds each new one,
// records it and ends it with the next answer (a button id; for the folder
// browser a path to select first, or "" to cancel). Nothing here throws out
// of the timer callback.
class TDialogAnswerer {
public:
  struct TAnswer {
    int Button = IDOK;
    std::wstring SelectPath;
  };

  explicit TDialogAnswerer(std::vector<TAnswer> aAnswers) : FAnswers(std::move(aAnswers)) {
    Current() = this;
    FTimer = ::SetTimer(nullptr, 0, 50, TimerProc);
  }
  ~TDialogAnswerer() {
    ::KillTimer(nullptr, FTimer);
    Current() = nullptr;
  }
  TDialogAnswerer(const TDialogAnswerer &) = delete;
  TDialogAnswerer &operator=(const TDialogAnswerer &) = delete;

  std::vector<TSeenDialog> Seen;

private:
  static TDialogAnswerer *&Current() {
    static TDialogAnswerer *P = nullptr;
    return P;
  }

  static BOOL CALLBACK FindDialog(HWND aWindow, LPARAM aParam) {
    wchar_t Name[32] = L"";
    ::GetClassNameW(aWindow, Name, 32);
    if (std::wstring_view(Name) == L"#32770" && ::IsWindowVisible(aWindow)) {
      *reinterpret_cast<HWND *>(aParam) = aWindow;
      return FALSE;
    }
    return TRUE;
  }

  static BOOL CALLBACK CollectStatic(HWND aWindow, LPARAM aParam) {
    try {
      if (ClassOf(aWindow) == "Static" || ClassOf(aWindow) == "STATIC") {
        std::string T = TextOf(aWindow);
        if (!T.empty()) reinterpret_cast<std::vector<std::string> *>(aParam)->push_back(T);
      }
    } catch (...) {
      return FALSE;
    }
    return TRUE;
  }

  // A shown icon (a message box's icon is a static control of the icon kind;
  // its id differs between Windows and Wine).
  static BOOL CALLBACK FindIcon(HWND aWindow, LPARAM aParam) {
    if (::IsWindowVisible(aWindow) && (ClassOf(aWindow) == "Static" || ClassOf(aWindow) == "STATIC") &&
        (::GetWindowLongW(aWindow, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        ::SendMessageW(aWindow, STM_GETICON, 0, 0)) {
      *reinterpret_cast<bool *>(aParam) = true;
      return FALSE;
    }
    return TRUE;
  }

  static BOOL CALLBACK FindTree(HWND aWindow, LPARAM aParam) {
    if (ClassOf(aWindow) == "SysTreeView32") {
      *reinterpret_cast<HWND *>(aParam) = aWindow;
      return FALSE;
    }
    return TRUE;
  }

  static std::string ItemText(HWND aTree, HTREEITEM aItem) {
    wchar_t Text[512] = L"";
    TVITEMW Item;
    ::ZeroMemory(&Item, sizeof Item);
    Item.mask = TVIF_TEXT;
    Item.hItem = aItem;
    Item.pszText = Text;
    Item.cchTextMax = 512;
    if (!aItem || !::SendMessageW(aTree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&Item))) return {};
    return Narrow(static_cast<const wchar_t *>(Text));
  }

  static void CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD) {
    try {
      if (Current()) Current()->Step();
    } catch (...) {
    }
  }

  void Step() {
    HWND Dialog = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&Dialog));
    if (!Dialog) {
      FDialog = nullptr;
      return;
    }
    if (Dialog != FDialog) {
      // A new dialog: record what it shows.
      FDialog = Dialog;
      TSeenDialog S;
      S.Caption = TextOf(Dialog);
      S.Owner = ::GetWindow(Dialog, GW_OWNER);
      HWND Tree = nullptr;
      ::EnumChildWindows(Dialog, FindTree, reinterpret_cast<LPARAM>(&Tree));
      S.FolderBrowser = Tree != nullptr;
      if (HWND T = ::GetDlgItem(Dialog, 0xFFFF)) S.Text = TextOf(T);
      ::EnumChildWindows(Dialog, FindIcon, reinterpret_cast<LPARAM>(&S.ErrorIcon));
      ::EnumChildWindows(Dialog, CollectStatic, reinterpret_cast<LPARAM>(&S.Statics));
      if (Tree)
        S.TreeRoot =
            ItemText(Tree, reinterpret_cast<HTREEITEM>(::SendMessageW(Tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)));
      Seen.push_back(S);
      FAnswer = FAnswers.empty() ? TAnswer{} : FAnswers.front();
      if (!FAnswers.empty()) FAnswers.erase(FAnswers.begin());
      FTries = 0;
    }
    HWND Tree = nullptr;
    ::EnumChildWindows(Dialog, FindTree, reinterpret_cast<LPARAM>(&Tree));
    if (Tree && !FAnswer.SelectPath.empty()) {
      // As a user does: open the folders below the root one by one and
      // click the last (Wine's BFFM_SETSELECTION misses some folders).
      if (!SelectInTree(Tree, FAnswer.SelectPath) && ++FTries < 100) return;
    }
    ::PostMessageW(Dialog, WM_COMMAND, MAKEWPARAM(FAnswer.Button, BN_CLICKED), 0);
  }

  // Selects the folder aPath (below the tree's root, a drive root) by
  // expanding each folder on the way. False when a folder is not (yet) there.
  static bool SelectInTree(HWND aTree, const std::wstring &aPath) {
    HTREEITEM Item = reinterpret_cast<HTREEITEM>(::SendMessageW(aTree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    size_t Pos = aPath.find(L'\\');
    while (Item && Pos != std::wstring::npos && Pos + 1 < aPath.size()) {
      const size_t End = aPath.find(L'\\', Pos + 1);
      const std::string Name = Narrow(aPath.substr(Pos + 1, End == std::wstring::npos ? End : End - Pos - 1));
      Pos = End;
      ::SendMessageW(aTree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Item));
      HTREEITEM Child = reinterpret_cast<HTREEITEM>(
          ::SendMessageW(aTree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(Item)));
      while (Child && ::lstrcmpiW(Widen(ItemText(aTree, Child)).c_str(), Widen(Name).c_str()) != 0)
        Child = reinterpret_cast<HTREEITEM>(
            ::SendMessageW(aTree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(Child)));
      Item = Child;
    }
    if (!Item) return false;
    ::SendMessageW(aTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item));
    return reinterpret_cast<HTREEITEM>(::SendMessageW(aTree, TVM_GETNEXTITEM, TVGN_CARET, 0)) == Item;
  }

  std::vector<TAnswer> FAnswers;
  TAnswer FAnswer;
  HWND FDialog = nullptr;
  int FTries = 0;
  UINT_PTR FTimer = 0;
};

// ---- the fixture ----

class Win32WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetLauncherSettings();
    Platform.CurrentDirValue = "D:\\";
    Platform.VolumeRootValue = "D:\\";
    Platform.DefaultInstallRootValue = "C:\\ebook\\";
    Platform.TempFolderValue = "C:\\Temp";
    Platform.Ini = {{"title", "예제 교재"}, {"target", "예제교재"}};
    INITCOMMONCONTROLSEX Controls = {sizeof Controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&Controls);
    ::OleInitialize(nullptr);
    // Wine without a display cannot make windows.
    HWND Probe =
        ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!Probe)
      GTEST_SKIP() << "no windows can be created here (under Wine: give it a display, e.g. xvfb-run with "
                      "OVK_WINE_DISPLAY=1, as scripts/test-windows-launcher does)";
    ::DestroyWindow(Probe);
  }
  void TearDown() override {
    Window.reset();
    Pump();
    ::OleUninitialize();
  }

  TWin32LauncherWindow &MakeWindow(const TVisualStyle *aStyle = FindVisualStyle(LauncherStyleName)) {
    Window = std::make_unique<TWin32LauncherWindow>(Platform, FakeUnzipperFactory(Log), "1234!@#$", aStyle);
    Window->Create();
    Window->Show();
    Pump();
    return *Window;
  }

  HWND Control(C aControl) { return Window->Control(aControl); }

  void Click(C aControl) {
    // A real press of the button: BM_CLICK, which reaches the window's
    // procedure as WM_COMMAND through the system's button code.
    ::SendMessageW(Control(aControl), BM_CLICK, 0, 0);
    Pump();
  }

  // The window's client area as shown, as a 24-bit bitmap file.
  void SaveShot(const std::string &aName) {
    const std::filesystem::path Dir = std::filesystem::path(OVK_BINARY_DIR) / "launcher-win32-shots";
    std::filesystem::create_directories(Dir);
    HWND W = Window->Handle();
    ::RedrawWindow(W, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT Client;
    ::GetClientRect(W, &Client);
    const int Width = Client.right, Height = Client.bottom;
    HDC Screen = ::GetDC(W);
    HDC Memory = ::CreateCompatibleDC(Screen);
    BITMAPINFO Info;
    ::ZeroMemory(&Info, sizeof Info);
    Info.bmiHeader.biSize = sizeof Info.bmiHeader;
    Info.bmiHeader.biWidth = Width;
    Info.bmiHeader.biHeight = Height;
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 24;
    void *Bits = nullptr;
    HBITMAP Bitmap = ::CreateDIBSection(Screen, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
    HGDIOBJ Old = ::SelectObject(Memory, Bitmap);
    ::BitBlt(Memory, 0, 0, Width, Height, Screen, 0, 0, SRCCOPY);
    ::GdiFlush();
    const int Stride = (Width * 3 + 3) & ~3;
    BITMAPFILEHEADER File;
    ::ZeroMemory(&File, sizeof File);
    File.bfType = 0x4D42;
    File.bfOffBits = sizeof File + sizeof Info.bmiHeader;
    File.bfSize = File.bfOffBits + static_cast<DWORD>(Stride * Height);
    if (FILE *F = _wfopen((Dir / (aName + ".bmp")).wstring().c_str(), L"wb")) {
      std::fwrite(&File, sizeof File, 1, F);
      std::fwrite(&Info.bmiHeader, sizeof Info.bmiHeader, 1, F);
      std::fwrite(Bits, static_cast<size_t>(Stride * Height), 1, F);
      std::fclose(F);
    }
    ::SelectObject(Memory, Old);
    ::DeleteObject(Bitmap);
    ::DeleteDC(Memory);
    ::ReleaseDC(W, Screen);
  }

  TFakePlatform Platform;
  std::shared_ptr<TFakeUnzipper::TLog> Log = std::make_shared<TFakeUnzipper::TLog>();
  std::unique_ptr<TWin32LauncherWindow> Window;
};

TEST_F(Win32WindowTest, ControlsFollowTheDesign) {
  TWin32LauncherWindow &W = MakeWindow();
  HWND Form = W.Handle();
  EXPECT_EQ(ClassOf(Form), "TSDIAppForm");
  RECT Client;
  ::GetClientRect(Form, &Client);
  EXPECT_EQ(Client.right, FormClientWidth);
  EXPECT_EQ(Client.bottom, FormClientHeight);

  const std::string Face = Narrow(W.FontFace());
  for (const TControlDesign &D : FormDesign()) {
    if (D.Id == C::Form) continue;
    SCOPED_TRACE(std::string(ControlName(D.Id)));
    HWND H = Control(D.Id);
    ASSERT_TRUE(H);
    EXPECT_EQ(::GetDlgCtrlID(H), TWin32LauncherWindow::ControlId(D.Id));
    EXPECT_EQ(::GetParent(H), D.Parent == C::Form ? Form : Control(D.Parent));
    // Panels are moved only when shown; Button2 keeps its place on a CD.
    EXPECT_EQ(BoundsInParent(H), D.Bounds);
    const bool HiddenAtStart = D.Id == C::Panel1 || D.Id == C::Panel2;
    EXPECT_EQ(OwnVisible(H), D.Visible && !HiddenAtStart);
    const char *Class = "";
    switch (D.Kind) {
    case TControlKind::ckLabel: Class = "Static"; break;
    case TControlKind::ckButton:
    case TControlKind::ckCheckBox: Class = "Button"; break;
    case TControlKind::ckEdit: Class = "Edit"; break;
    case TControlKind::ckPanel: Class = "TPanel"; break;
    case TControlKind::ckProgressBar: Class = "msctls_progress32"; break;
    case TControlKind::ckMeter: Class = "TAbMeter"; break;
    case TControlKind::ckForm: break;
    }
    EXPECT_EQ(ClassOf(H), Class);
    if (D.Kind == TControlKind::ckCheckBox) {
      EXPECT_EQ(::SendMessageW(H, BM_GETCHECK, 0, 0), BST_CHECKED);
    }
    const bool HasDesignText = D.Kind == TControlKind::ckLabel || D.Kind == TControlKind::ckButton ||
                               D.Kind == TControlKind::ckCheckBox;
    if (HasDesignText && D.Id != C::Label1 && D.Id != C::Button2) {
      EXPECT_EQ(TextOf(H), D.Text);
    }
    // Malgun Gothic (or its stand-in), Hangul character set, 13 or 15 pixels
    // (a meter draws no text).
    if (D.Kind == TControlKind::ckMeter) continue;
    HFONT Font = reinterpret_cast<HFONT>(::SendMessageW(H, WM_GETFONT, 0, 0));
    ASSERT_TRUE(Font);
    LOGFONTW Lf;
    ASSERT_EQ(::GetObjectW(Font, sizeof Lf, &Lf), static_cast<int>(sizeof Lf));
    EXPECT_EQ(Lf.lfHeight, D.Font == TControlFont::cfBig ? -15 : -13);
    EXPECT_EQ(Lf.lfCharSet, HANGUL_CHARSET);
    EXPECT_EQ(Lf.lfWeight, FW_NORMAL);
    EXPECT_EQ(Narrow(static_cast<const wchar_t *>(Lf.lfFaceName)), Face);
  }
  // The face is the first Korean one installed; under the test set-up (and
  // on a Korean Windows) that is Malgun Gothic.
  if (!Face.empty()) {
    bool Listed = false;
    for (const std::wstring &N : HangulFaceNames())
      Listed = Listed || Narrow(N) == Face;
    EXPECT_TRUE(Listed) << Face;
  }
  EXPECT_EQ(TextOf(Control(C::txtPath)), "C:\\ebook\\예제교재");
}

TEST_F(Win32WindowTest, ToolWindowCentredAndOwnedByTheApplication) {
  Platform.ExecutableNameValue = "SDIAPP.EXE";
  TWin32LauncherWindow &W = MakeWindow();
  HWND Form = W.Handle();
  const LONG Style = ::GetWindowLongW(Form, GWL_STYLE), ExStyle = ::GetWindowLongW(Form, GWL_EXSTYLE);
  EXPECT_TRUE(ExStyle & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(Style & WS_CAPTION);
  EXPECT_TRUE(Style & WS_SYSMENU); // the close box
  EXPECT_FALSE(Style & WS_THICKFRAME);
  EXPECT_FALSE(Style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_TRUE(::IsWindowVisible(Form));
  RECT Frame;
  ::GetWindowRect(Form, &Frame);
  EXPECT_NEAR((Frame.left + Frame.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((Frame.top + Frame.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);
  // The caption is the title from config.ini; the application's window,
  // which owns the launcher window and carries the taskbar button, has the
  // program's title.
  EXPECT_EQ(TextOf(Form), "예제 교재");
  HWND Application = ::GetWindow(Form, GW_OWNER);
  ASSERT_EQ(Application, W.ApplicationHandle());
  EXPECT_EQ(ClassOf(Application), "TApplication");
  EXPECT_EQ(TextOf(Application), "Sdiapp");
  RECT Zero;
  ::GetWindowRect(Application, &Zero);
  EXPECT_EQ(Zero.right - Zero.left, 0);
  EXPECT_EQ(Zero.bottom - Zero.top, 0);
  // The program's icon on both windows.
  EXPECT_TRUE(::GetClassLongPtrW(Form, GCLP_HICON) || !::FindResourceW(nullptr, L"MAINICON", RT_GROUP_ICON));
}

TEST_F(Win32WindowTest, LaterControlsLieAboveEarlierOnes) {
  MakeWindow();
  for (C Parent : {C::Form, C::Panel1, C::Panel2}) {
    SCOPED_TRACE(std::string(ControlName(Parent)));
    // Children from the top of the stack down: the reverse of creation order.
    std::vector<C> Created;
    for (const TControlDesign &D : FormDesign())
      if (D.Id != C::Form && D.Parent == Parent) Created.push_back(D.Id);
    std::vector<HWND> Stack;
    for (HWND H = ::GetWindow(Control(Parent), GW_CHILD); H; H = ::GetWindow(H, GW_HWNDNEXT))
      Stack.push_back(H);
    ASSERT_EQ(Stack.size(), Created.size());
    for (size_t I = 0; I < Created.size(); ++I)
      EXPECT_EQ(Stack[Created.size() - 1 - I], Control(Created[I]));
    // Every child clips its siblings, so a shown panel is not painted over.
    for (HWND H : Stack)
      EXPECT_TRUE(::GetWindowLongW(H, GWL_STYLE) & WS_CLIPSIBLINGS);
  }
}

struct TStateCase {
  const char *Name;
  TDriveType Kind;
  int64_t Size;
  const char *Label1;
  const char *Button2;
  bool Button1;
};

TEST_F(Win32WindowTest, ChoiceStatesFollowTheDrive) {
  const char *Plain = "컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.";
  const TStateCase Cases[] = {
      {"choice-cd-exactly-950000000", dtCdRom, 950000000,
       "본 CD는 컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.", "CD에서 바로 실행", true},
      {"choice-dvd-950000001", dtCdRom, 950000001,
       "본 DVD는 컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.", "DVD에서 바로 실행", true},
      {"choice-cd-size-unknown", dtCdRom, -1,
       "본 CD는 컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.", "CD에서 바로 실행", true},
      {"choice-removable", dtRemovable, 16000000000, Plain, "바로 실행", true},
      {"choice-fixed", dtFixed, 500000000000, Plain, "실     행", false},
      {"choice-network", dtRemote, -1, Plain, "실     행", false},
  };
  for (const TStateCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ResetLauncherSettings();
    Platform.DriveTypeValue = Case.Kind;
    Platform.VolumeSizeValue = Case.Size;
    MakeWindow();
    SaveShot(Case.Name);
    EXPECT_EQ(TextOf(Control(C::Label1)), Case.Label1);
    EXPECT_EQ(TextOf(Control(C::Button2)), Case.Button2);
    EXPECT_EQ(OwnVisible(Control(C::Button1)), Case.Button1);
    const TBounds Wide{8, 132, 516, 40}, Half{267, 132, 257, 40};
    EXPECT_EQ(BoundsInParent(Control(C::Button2)), Case.Button1 ? Half : Wide);
    EXPECT_FALSE(OwnVisible(Control(C::Panel1)));
    EXPECT_FALSE(OwnVisible(Control(C::Panel2)));
    // The first tab stop has the focus: Button1, or Button2 alone.
    EXPECT_EQ(::GetFocus(), Control(Case.Button1 ? C::Button1 : C::Button2));
  }
}

TEST_F(Win32WindowTest, Button1ShowsTheInstallPanelWithItsTabOrder) {
  MakeWindow();
  Click(C::Button1);
  EXPECT_TRUE(OwnVisible(Control(C::Panel1)));
  EXPECT_EQ(BoundsInParent(Control(C::Panel1)), (TBounds{8, 8, 516, 175}));
  EXPECT_FALSE(OwnVisible(Control(C::Panel2)));
  SaveShot("install-panel");
  // The keyboard moves onto the panel: its first tab stop has the focus and
  // Tab goes round the panel's controls in their tab order, never to the
  // buttons it covers.
  EXPECT_EQ(::GetFocus(), Control(C::chkDesktop));
  const C Order[] = {C::txtPath, C::btnPath, C::chkStartmenu, C::btnCopyStart, C::chkDesktop};
  for (C Next : Order) {
    ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    Window->ProcessMessages();
    EXPECT_EQ(::GetFocus(), Control(Next)) << ControlName(Next);
  }
  // A second click of the covered Button1 changes nothing.
  Click(C::Button1);
  EXPECT_EQ(BoundsInParent(Control(C::Panel1)), (TBounds{8, 8, 516, 175}));
}

TEST_F(Win32WindowTest, EnterClicksTheFocusedButton) {
  MakeWindow();
  ASSERT_EQ(::GetFocus(), Control(C::Button1));
  ::PostMessageW(Control(C::Button1), WM_KEYDOWN, VK_RETURN, 0);
  Window->ProcessMessages();
  EXPECT_TRUE(OwnVisible(Control(C::Panel1)));
}

TEST_F(Win32WindowTest, MetersRepaintAndProcessMessagesOnEveryChange) {
  // A message posted to the window before each value: it is handled inside
  // DoProgress when the value changes, and left waiting when it does not.
  HWND Probe = nullptr;
  int Handled = 0;
  std::vector<std::string> Steps;
  Log->OnExtract = [&](TFakeUnzipper::TLog &L) {
    TAbMeter &Item = Window->AbMeter(C::AbMeter1);
    const int Painted = Item.PaintCount();
    ::PostMessageW(Probe, WM_APP, 0, 0);
    L.ItemMeter->DoProgress(40);
    Steps.push_back("40:" + std::to_string(Handled) + ":" + std::to_string(Item.PaintCount() - Painted) +
                    ":" + std::to_string(::SendMessageW(Control(C::AbMeter1), PBM_GETPOS, 0, 0)));
    ::PostMessageW(Probe, WM_APP, 0, 0);
    L.ItemMeter->DoProgress(40);
    Steps.push_back("40 again:" + std::to_string(Handled) + ":" +
                    std::to_string(Item.PaintCount() - Painted));
    L.ItemMeter->DoProgress(100);
    Steps.push_back("100:" + std::to_string(Handled) + ":" + std::to_string(Item.PaintCount() - Painted));
    L.ItemMeter->Reset();
    Steps.push_back("reset:" + std::to_string(::SendMessageW(Control(C::AbMeter1), PBM_GETPOS, 0, 0)));
    L.ArchiveMeter->DoProgress(50);
  };
  MakeWindow();
  // A message-only window that counts WM_APP.
  ProbeCounter = &Handled;
  WNDCLASSW Class = {};
  Class.lpfnWndProc = ProbeProc;
  Class.hInstance = ::GetModuleHandleW(nullptr);
  Class.lpszClassName = L"OvkMeterProbe";
  ::RegisterClassW(&Class);
  Probe = ::CreateWindowExW(0, L"OvkMeterProbe", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Class.hInstance,
                            nullptr);
  ASSERT_TRUE(Probe);

  Click(C::Button2);
  ::DestroyWindow(Probe);
  ProbeCounter = nullptr;
  EXPECT_EQ(Steps, (std::vector<std::string>{"40:1:1:40", "40 again:1:1", "100:2:2", "reset:0"}));
  EXPECT_TRUE(OwnVisible(Control(C::Panel2)));
  EXPECT_EQ(BoundsInParent(Control(C::Panel2)), (TBounds{8, 8, 516, 175}));
  EXPECT_EQ(::SendMessageW(Control(C::AbMeter2), PBM_GETPOS, 0, 0), 50);
}

TEST_F(Win32WindowTest, MeterDrawsTenSegmentsNavyOverButtonFace) {
  MakeWindow();
  TAbMeter &M = Window->AbMeter(C::AbMeter1);
  M.DoProgress(45);
  HWND H = Control(C::AbMeter1);
  RECT R;
  ::GetClientRect(H, &R);
  ASSERT_EQ(R.right, 473);
  ASSERT_EQ(R.bottom, 16);
  HDC Screen = ::GetDC(nullptr);
  HDC Memory = ::CreateCompatibleDC(Screen);
  HBITMAP Bitmap = ::CreateCompatibleBitmap(Screen, R.right, R.bottom);
  HGDIOBJ Old = ::SelectObject(Memory, Bitmap);
  ::SendMessageW(H, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Memory), PRF_CLIENT);
  const int Bar = R.right - 2; // inside a one-pixel edge
  const int FilledRight = 1 + Bar * 45 / 100;
  EXPECT_EQ(::GetPixel(Memory, 5, 8), TAbMeter::FilledColor);
  EXPECT_EQ(::GetPixel(Memory, FilledRight - 2, 8), TAbMeter::FilledColor);
  EXPECT_EQ(::GetPixel(Memory, FilledRight + 2, 8), ::GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(::GetPixel(Memory, R.right - 5, 8), ::GetSysColor(COLOR_BTNFACE));
  // Nine ticks make ten segments: in the filled part in the face colour, in
  // the empty part in the shadow colour.
  int Ticks = 0;
  for (int I = 1; I < TAbMeter::TickCount; ++I) {
    const int X = 1 + Bar * I / TAbMeter::TickCount;
    const COLORREF Want = X < FilledRight ? ::GetSysColor(COLOR_BTNFACE) : ::GetSysColor(COLOR_BTNSHADOW);
    Ticks += ::GetPixel(Memory, X, 8) == Want;
  }
  EXPECT_EQ(Ticks, TAbMeter::TickCount - 1);
  ::SelectObject(Memory, Old);
  ::DeleteObject(Bitmap);
  ::DeleteDC(Memory);
  ::ReleaseDC(nullptr, Screen);
}

struct TErrorCase {
  const char *Name;
  std::function<void()> Raise;
  const char *Text;
};

TEST_F(Win32WindowTest, AnErrorInAFlowShowsTheDefaultErrorBox) {
  // Raised inside the click's window procedure (through the system's button
  // code): on 32-bit Windows an exception crossing those frames would end
  // the program.
  const TErrorCase Cases[] = {
      {"archive missing", [] { throw EAbFileNotFound(); }, "File not found."},
      {"nested",
       [] {
         try {
           throw Exception("inner cause");
         } catch (...) {
           std::throw_with_nested(Exception("outer"));
         }
       },
       "inner cause."},
      {"ends with a period", [] { throw Exception("Already final."); }, "Already final."},
      {"ends with a blank", [] { throw Exception("Ends with "); }, "Ends with "},
      {"not a std::exception", [] { throw 42; }, "Unknown exception."},
  };
  Platform.ExecutableNameValue = "ovk-launcher.exe";
  for (const TErrorCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ResetLauncherSettings();
    Log->OnSetFileName = [&Case](const std::string &) { Case.Raise(); };
    MakeWindow();
    TDialogAnswerer Answerer({{IDOK, L""}});
    Click(C::Button2);
    ASSERT_EQ(Answerer.Seen.size(), 1u);
    const TSeenDialog &Box = Answerer.Seen[0];
    EXPECT_EQ(Box.Text, Case.Text);
    EXPECT_EQ(Box.Caption, "ovk-launcher");
    EXPECT_TRUE(Box.ErrorIcon);
    EXPECT_EQ(Box.Owner, Window->Handle());
    // The window stays in the state the flow reached; nothing was started.
    EXPECT_TRUE(OwnVisible(Control(C::Panel2)));
    EXPECT_TRUE(Platform.ShellOpens.empty());
    EXPECT_FALSE(Window->Quitting());
    if (std::string(Case.Name) == "archive missing") SaveShot("preparing-after-error");
  }
}

TEST_F(Win32WindowTest, InstallFailureMessageIsAPlainBox) {
  // The copy fails: a source that does not exist.
  Platform.CurrentDirValue = "C:\\ovk-no-such-disc";
  MakeWindow();
  Click(C::Button1);
  const std::string Target = (std::filesystem::temp_directory_path() / "ovk-win32-install").string();
  std::filesystem::remove_all(Target);
  ::SetWindowTextW(Control(C::txtPath), Widen(Target).c_str());
  TDialogAnswerer Answerer({{IDOK, L""}});
  Click(C::btnCopyStart);
  ASSERT_EQ(Answerer.Seen.size(), 1u);
  EXPECT_EQ(Answerer.Seen[0].Text, "설치하지 못했습니다. 다시 시도하세요.\r\nCode:C:\\ovk-no-such-disc\\*.*");
  EXPECT_FALSE(Answerer.Seen[0].ErrorIcon);
  EXPECT_TRUE(OwnVisible(Control(C::Panel1)));
  EXPECT_FALSE(Window->Quitting());
  std::filesystem::remove_all(Target);
}

TEST_F(Win32WindowTest, FolderBrowserIsRootedAtCAndFillsThePath) {
  // A folder that is not the first of its parent in the tree (Wine does not
  // select a first child by path).
  const std::filesystem::path Base = std::filesystem::path(Narrow(L"C:\\")) / "zz-ovk-browse";
  std::filesystem::create_directories(Base / "Aaa");
  std::filesystem::create_directories(Base / "Picked");
  MakeWindow();
  Click(C::Button1);
  {
    TDialogAnswerer Answerer({{IDOK, L"C:\\zz-ovk-browse\\Picked"}});
    Click(C::btnPath);
    ASSERT_EQ(Answerer.Seen.size(), 1u);
    const TSeenDialog &B = Answerer.Seen[0];
    EXPECT_TRUE(B.FolderBrowser);
    EXPECT_NE(std::find(B.Statics.begin(), B.Statics.end(), "설치폴더 선택"), B.Statics.end());
    EXPECT_NE(B.TreeRoot.find("C:"), std::string::npos) << B.TreeRoot;
    EXPECT_EQ(B.Owner, Window->ApplicationHandle());
  }
  // The chosen folder itself: no title folder is appended.
  EXPECT_EQ(TextOf(Control(C::txtPath)), "C:\\zz-ovk-browse\\Picked");
  {
    TDialogAnswerer Answerer({{IDCANCEL, L""}});
    Click(C::btnPath);
    ASSERT_EQ(Answerer.Seen.size(), 1u);
  }
  EXPECT_EQ(TextOf(Control(C::txtPath)), "C:\\zz-ovk-browse\\Picked");
  std::filesystem::remove_all(Base);
}

TEST_F(Win32WindowTest, ClicksWhileAFlowRunsAreIgnoredAndClosingWaitsForIt) {
  int DialogsDuringFlow = -1;
  Log->OnExtract = [&](TFakeUnzipper::TLog &L) {
    TDialogAnswerer Answerer({});
    // A click on the install panel's "..." and the close box, both while the
    // extraction runs: the first does nothing, the second ends the program
    // once the flow has returned.
    ::PostMessageW(Control(C::btnPath), BM_CLICK, 0, 0);
    ::PostMessageW(Window->Handle(), WM_CLOSE, 0, 0);
    L.ArchiveMeter->DoProgress(30);
    L.ArchiveMeter->DoProgress(100);
    DialogsDuringFlow = static_cast<int>(Answerer.Seen.size());
  };
  MakeWindow();
  Click(C::Button1);
  ::SendMessageW(Control(C::Button2), BM_CLICK, 0, 0);
  EXPECT_EQ(DialogsDuringFlow, 0);
  EXPECT_TRUE(Window->Quitting());
  EXPECT_FALSE(::IsWindowVisible(Window->Handle()));
  // The flow went on to the start of the viewer and asked to end.
  EXPECT_EQ(Platform.ShellOpens.size(), 1u);
  EXPECT_TRUE(Window->TerminateRequested());
  EXPECT_EQ(Window->Run(), 0);
}

TEST_F(Win32WindowTest, ErrorBoxOutsideAHandler) {
  // What a window procedure shows for an exception it caught itself.
  MakeWindow();
  SetErrorBoxOwner(Window->Handle(), "Sdiapp");
  TDialogAnswerer Answerer({{IDOK, L""}});
  ShowUncaughtError(std::make_exception_ptr(EAbNoSuchDirectory()));
  ASSERT_EQ(Answerer.Seen.size(), 1u);
  EXPECT_EQ(Answerer.Seen[0].Text, "Directory does not exist.");
  EXPECT_EQ(Answerer.Seen[0].Caption, "Sdiapp");
  EXPECT_TRUE(Answerer.Seen[0].ErrorIcon);
}

TEST_F(Win32WindowTest, NamedStyleDrawsTheButtons) {
  EXPECT_NE(FindVisualStyle("Golden Graphite"), nullptr);
  EXPECT_EQ(FindVisualStyle("No Such Style"), nullptr);
  EXPECT_EQ(StyleNotFoundText("No Such Style"), "Style 'No Such Style' not found");
  MakeWindow();
  EXPECT_EQ(::GetWindowLongW(Control(C::Button1), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_EQ(::GetWindowLongW(Control(C::chkDesktop), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
  Window.reset();
  MakeWindow(nullptr);
  EXPECT_EQ(::GetWindowLongW(Control(C::Button1), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
}

TEST(Win32LauncherPlatformTest, InstallRootAndBrowserRoot) {
  TWin32LauncherPlatform P;
  EXPECT_EQ(P.DefaultInstallRoot(), "C:\\ebook\\");
  EXPECT_EQ(FolderBrowserRoot("/"), "C:\\");
  EXPECT_EQ(FolderBrowserRoot(""), "C:\\");
  EXPECT_EQ(FolderBrowserRoot("D:\\Titles"), "D:\\Titles");
}

TEST(Win32FontsTest, HangulFontWithAnyFace) {
  for (const std::wstring &Face : {ChooseHangulFace(), std::wstring(L"No Such Face"), std::wstring()}) {
    HFONT F = CreateHangulFont(Face, 15);
    ASSERT_TRUE(F);
    LOGFONTW Lf;
    ::GetObjectW(F, sizeof Lf, &Lf);
    EXPECT_EQ(Lf.lfHeight, -15);
    EXPECT_EQ(Lf.lfCharSet, HANGUL_CHARSET);
    ::DeleteObject(F);
  }
}

} // namespace
} // namespace ovk::test
