// ovk-win-driver: drives a running ovk-launcher.exe from another process for
// the end-to-end tests, and reads back what the launcher left behind. Every
// step works through window messages the system carries between processes
// (no hook inside the launcher), so the launcher under test is the shipped
// program.
//
//   ovk-win-driver STEP [ARGS...] [-- STEP [ARGS...]]...
//
// Steps (TIMEOUT in milliseconds; NAME is a control's form name):
//   wait-window TIMEOUT          the launcher window (class TSDIAppForm) is shown
//   dump                         the window and every control: class, own and
//                                effective visibility, position and size in
//                                the parent's client area, text, check state,
//                                meter value; a line each
//   text NAME                    the control's text
//   click NAME                   posts BM_CLICK to the control (returns at once)
//   settext NAME TEXT            sets the control's text (WM_SETTEXT)
//   check NAME 0|1               sets a check box
//   wait-visible NAME 0|1 TIMEOUT
//   box TIMEOUT [ID|@TEXT|-]     waits for a message box (or the shell's question)
//                                of the launcher, prints its caption, text, icon
//                                and buttons ("id:caption"), and presses the
//                                button ID (default IDOK = 1) or the one whose
//                                caption holds TEXT; "-" leaves it up
//   browse-wait TIMEOUT          waits for the folder browser and its tree
//   no-box MS                    fails when a message box of the launcher shows
//                                within MS milliseconds
//   browse TIMEOUT PATH|-        waits for the folder browser, prints its caption,
//                                texts and root, selects PATH in the tree (each
//                                folder on the way opened, as a user does) and
//                                presses OK; "-" presses Cancel
//   module NAME                  the path of a DLL the launcher has loaded
//   lnk FILE                     a shell link read back: path, arguments,
//                                working folder, description
//   close                        posts WM_CLOSE to the launcher window
// Output is UTF-8; the exit code is 0 when every step succeeded.
#include "platform/win32/win32_api.h"

#include <commctrl.h>
#include <psapi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/form_layout.h"
#include "platform/win32/shell_win32.h"

namespace {

using ovk::TControl;
using ovk::win32::Narrow;
using ovk::win32::Widen;

// The launcher's control ids: FirstControlId plus the TControl value.
constexpr int FirstControlId = 100;
constexpr int MessageBoxTextId = 0xFFFF;

void Print(const std::string &aLine) {
  const std::string Line = aLine + "\n";
  DWORD Written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), Line.data(), static_cast<DWORD>(Line.size()), &Written,
              nullptr);
}

[[noreturn]] void Fail(const std::string &aWhy) {
  Print("driver: " + aWhy);
  ::ExitProcess(1);
}

HWND LauncherWindow() {
  return ::FindWindowW(L"TSDIAppForm", nullptr);
}

HWND RequireLauncher() {
  HWND W = LauncherWindow();
  if (!W) Fail("no launcher window");
  return W;
}

DWORD LauncherProcess() {
  DWORD Pid = 0;
  ::GetWindowThreadProcessId(RequireLauncher(), &Pid);
  return Pid;
}

std::string ClassOf(HWND aWindow) {
  wchar_t Name[256] = L"";
  ::GetClassNameW(aWindow, Name, 256);
  return Narrow(static_cast<const wchar_t *>(Name));
}

// WM_GETTEXT, which the system carries across processes (GetWindowText
// would not ask an edit box of another process).
std::string TextOf(HWND aWindow) {
  DWORD_PTR Length = 0;
  if (!::SendMessageTimeoutW(aWindow, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &Length)) return {};
  std::wstring Text(Length + 1, L'\0');
  DWORD_PTR Got = 0;
  ::SendMessageTimeoutW(aWindow, WM_GETTEXT, Text.size(), reinterpret_cast<LPARAM>(Text.data()),
                        SMTO_ABORTIFHUNG, 5000, &Got);
  Text.resize(Got);
  return Narrow(Text);
}

// One line, with CR and LF shown as \r and \n.
std::string OneLine(const std::string &aText) {
  std::string R;
  for (char C : aText) {
    if (C == '\r')
      R += "\\r";
    else if (C == '\n')
      R += "\\n";
    else
      R += C;
  }
  return R;
}

TControl ControlByName(const std::string &aName) {
  for (const ovk::TControlDesign &D : ovk::FormDesign())
    if (ovk::ControlName(D.Id) == aName) return D.Id;
  Fail("unknown control " + aName);
}

struct TFind {
  int Id;
  HWND Found;
};

BOOL CALLBACK FindIdProc(HWND aWindow, LPARAM aParam) {
  auto *Find = reinterpret_cast<TFind *>(aParam);
  if (::GetDlgCtrlID(aWindow) != Find->Id) return TRUE;
  Find->Found = aWindow;
  return FALSE;
}

HWND FindDescendant(HWND aParent, int aId) {
  TFind F{aId, nullptr};
  ::EnumChildWindows(aParent, FindIdProc, reinterpret_cast<LPARAM>(&F));
  return F.Found;
}

HWND ControlWindow(TControl aControl) {
  HWND Launcher = RequireLauncher();
  if (aControl == TControl::Form) return Launcher;
  HWND W = FindDescendant(Launcher, FirstControlId + static_cast<int>(aControl));
  if (!W) Fail("no window for control " + std::string(ovk::ControlName(aControl)));
  return W;
}

// Position and size in the parent's client area.
RECT RectInParent(HWND aWindow) {
  RECT R;
  ::GetWindowRect(aWindow, &R);
  ::MapWindowPoints(nullptr, ::GetParent(aWindow), reinterpret_cast<POINT *>(&R), 2);
  return R;
}

bool OwnVisible(HWND aWindow) {
  return (::GetWindowLongW(aWindow, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Sleep(DWORD aMs) {
  ::Sleep(aMs);
}

template <class F> bool WaitFor(DWORD aTimeout, F aCondition) {
  const ULONGLONG End = ::GetTickCount64() + aTimeout;
  for (;;) {
    if (aCondition()) return true;
    if (::GetTickCount64() >= End) return false;
    Sleep(50);
  }
}

// The callbacks below collect windows into a list; nothing they call
// throws past them (a failed allocation ends the enumeration).
struct TCollect {
  DWORD Pid = 0;
  const char *Class = nullptr;
  std::vector<HWND> Windows;
};

BOOL CALLBACK CollectDialogProc(HWND aWindow, LPARAM aParam) {
  try {
    auto *Collect = reinterpret_cast<TCollect *>(aParam);
    DWORD Pid = 0;
    ::GetWindowThreadProcessId(aWindow, &Pid);
    if (Pid == Collect->Pid && ::IsWindowVisible(aWindow) && ClassOf(aWindow) == "#32770")
      Collect->Windows.push_back(aWindow);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

BOOL CALLBACK CollectClassProc(HWND aWindow, LPARAM aParam) {
  try {
    auto *Collect = reinterpret_cast<TCollect *>(aParam);
    std::string Class = ClassOf(aWindow);
    for (char &Ch : Class)
      if (Ch >= 'a' && Ch <= 'z') Ch = static_cast<char>(Ch - 'a' + 'A');
    if (Class == Collect->Class) Collect->Windows.push_back(aWindow);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// Top-level dialogs (#32770) of the launcher's process.
std::vector<HWND> LauncherDialogs() {
  TCollect C;
  C.Pid = LauncherProcess();
  ::EnumWindows(CollectDialogProc, reinterpret_cast<LPARAM>(&C));
  return C.Windows;
}

// Descendants of a class (the name in upper case), in window order.
std::vector<HWND> DescendantsOfClass(HWND aParent, const char *aUpperClass) {
  TCollect C;
  C.Class = aUpperClass;
  ::EnumChildWindows(aParent, CollectClassProc, reinterpret_cast<LPARAM>(&C));
  return C.Windows;
}

HWND FindByClass(HWND aParent, const char *aUpperClass) {
  const std::vector<HWND> Found = DescendantsOfClass(aParent, aUpperClass);
  return Found.empty() ? nullptr : Found.front();
}

bool IsFolderBrowser(HWND aDialog) {
  return FindByClass(aDialog, "SYSTREEVIEW32") != nullptr;
}

HWND WaitForDialog(DWORD aTimeout, bool aBrowser) {
  HWND Found = nullptr;
  WaitFor(aTimeout, [&] {
    for (HWND D : LauncherDialogs())
      if (IsFolderBrowser(D) == aBrowser) {
        Found = D;
        return true;
      }
    return false;
  });
  return Found;
}

// Every static text of a dialog, in window order.
std::vector<std::string> StaticTexts(HWND aDialog) {
  std::vector<std::string> Texts;
  for (HWND W : DescendantsOfClass(aDialog, "STATIC"))
    if (std::string T = TextOf(W); !T.empty()) Texts.push_back(T);
  return Texts;
}

// "id:caption" of every button of a dialog.
std::vector<std::string> ButtonTexts(HWND aDialog) {
  std::vector<std::string> Texts;
  for (HWND W : DescendantsOfClass(aDialog, "BUTTON"))
    Texts.push_back(std::to_string(::GetDlgCtrlID(W)) + ":" + TextOf(W));
  return Texts;
}

DWORD Number(const std::string &aText) {
  return static_cast<DWORD>(std::stoul(aText));
}

// ---- steps ----

void Dump() {
  HWND Launcher = RequireLauncher();
  RECT Client;
  ::GetClientRect(Launcher, &Client);
  RECT Frame;
  ::GetWindowRect(Launcher, &Frame);
  const LONG Style = ::GetWindowLongW(Launcher, GWL_STYLE), ExStyle = ::GetWindowLongW(Launcher, GWL_EXSTYLE);
  Print("Form caption=" + TextOf(Launcher));
  Print("Form client=" + std::to_string(Client.right) + "x" + std::to_string(Client.bottom) +
        " frame=" + std::to_string(Frame.left) + "," + std::to_string(Frame.top) + "," +
        std::to_string(Frame.right - Frame.left) + "x" + std::to_string(Frame.bottom - Frame.top) +
        " screen=" + std::to_string(::GetSystemMetrics(SM_CXSCREEN)) + "x" +
        std::to_string(::GetSystemMetrics(SM_CYSCREEN)));
  Print(std::string("Form toolwindow=") + ((ExStyle & WS_EX_TOOLWINDOW) ? "1" : "0") + " sizable=" +
        ((Style & WS_THICKFRAME) ? "1" : "0") + " minbox=" + ((Style & WS_MINIMIZEBOX) ? "1" : "0") +
        " maxbox=" + ((Style & WS_MAXIMIZEBOX) ? "1" : "0") +
        " sysmenu=" + ((Style & WS_SYSMENU) ? "1" : "0"));
  HWND Owner = ::GetWindow(Launcher, GW_OWNER);
  Print("Application class=" + (Owner ? ClassOf(Owner) : std::string("-")) +
        " caption=" + (Owner ? TextOf(Owner) : std::string("-")));
  for (const ovk::TControlDesign &D : ovk::FormDesign()) {
    if (D.Id == TControl::Form) continue;
    HWND W = ControlWindow(D.Id);
    const RECT R = RectInParent(W);
    std::string Line = std::string(ovk::ControlName(D.Id)) + " class=" + ClassOf(W) +
                       " visible=" + (OwnVisible(W) ? "1" : "0") +
                       " showing=" + (::IsWindowVisible(W) ? "1" : "0") +
                       " bounds=" + std::to_string(R.left) + "," + std::to_string(R.top) + "," +
                       std::to_string(R.right - R.left) + "," + std::to_string(R.bottom - R.top);
    if (D.Kind == ovk::TControlKind::ckCheckBox)
      Line += std::string(" checked=") + (::SendMessageW(W, BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0");
    if (D.Kind == ovk::TControlKind::ckMeter)
      Line += " value=" + std::to_string(::SendMessageW(W, PBM_GETPOS, 0, 0));
    Line += " text=" + OneLine(TextOf(W));
    Print(Line);
  }
}

// The id of the dialog's button whose caption holds aText; 0 when none does.
int ButtonWithText(HWND aDialog, const std::string &aText) {
  for (HWND W : DescendantsOfClass(aDialog, "BUTTON"))
    if (TextOf(W).find(aText) != std::string::npos) return ::GetDlgCtrlID(W);
  return 0;
}

void Box(DWORD aTimeout, int aButton, const std::string &aButtonText) {
  HWND Box = WaitForDialog(aTimeout, false);
  if (!Box) Fail("no message box");
  HWND TextWindow = ::GetDlgItem(Box, MessageBoxTextId);
  Print("box caption=" + TextOf(Box));
  Print("box text=" + OneLine(TextWindow ? TextOf(TextWindow) : std::string()));
  // The icon: a shown static control of the icon kind (its id differs
  // between Windows and Wine).
  bool Icon = false;
  for (HWND W : DescendantsOfClass(Box, "STATIC"))
    Icon = Icon || (::IsWindowVisible(W) && (::GetWindowLongW(W, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
                    ::SendMessageW(W, STM_GETICON, 0, 0));
  Print(std::string("box icon=") + (Icon ? "1" : "0"));
  // Every text (the shell's questions keep theirs in other controls).
  for (const std::string &T : StaticTexts(Box))
    Print("box static=" + OneLine(T));
  std::string Buttons;
  for (const std::string &B : ButtonTexts(Box))
    Buttons += (Buttons.empty() ? "" : " ") + B;
  Print("box buttons=" + Buttons);
  if (aButton < 0) return; // left up (for a screenshot)
  if (!aButtonText.empty()) {
    aButton = ButtonWithText(Box, aButtonText);
    if (!aButton) Fail("no button " + aButtonText);
  }
  ::PostMessageW(Box, WM_COMMAND, MAKEWPARAM(aButton, BN_CLICKED), 0);
  if (!WaitFor(5000, [&] { return !::IsWindow(Box) || !::IsWindowVisible(Box); }))
    Fail("the message box stays");
}

// Memory in the launcher's process for messages whose pointers the
// launcher's controls read in their own address space.
class TRemoteBuffer {
public:
  TRemoteBuffer(HWND aWindow, size_t aBytes) : FBytes(aBytes) {
    DWORD Pid = 0;
    ::GetWindowThreadProcessId(aWindow, &Pid);
    FProcess = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, Pid);
    if (!FProcess) Fail("cannot open the launcher's process");
    FAddress = ::VirtualAllocEx(FProcess, nullptr, aBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!FAddress) Fail("cannot allocate in the launcher's process");
  }
  ~TRemoteBuffer() {
    ::VirtualFreeEx(FProcess, FAddress, 0, MEM_RELEASE);
    ::CloseHandle(FProcess);
  }
  TRemoteBuffer(const TRemoteBuffer &) = delete;
  TRemoteBuffer &operator=(const TRemoteBuffer &) = delete;
  void Write(size_t aOffset, const void *aData, size_t aBytes) {
    if (aOffset + aBytes > FBytes ||
        !::WriteProcessMemory(FProcess, static_cast<char *>(FAddress) + aOffset, aData, aBytes, nullptr))
      Fail("cannot write into the launcher's process");
  }
  void Read(size_t aOffset, void *aData, size_t aBytes) {
    if (aOffset + aBytes > FBytes ||
        !::ReadProcessMemory(FProcess, static_cast<char *>(FAddress) + aOffset, aData, aBytes, nullptr))
      Fail("cannot read from the launcher's process");
  }
  void *At(size_t aOffset) const { return static_cast<char *>(FAddress) + aOffset; }

private:
  HANDLE FProcess = nullptr;
  void *FAddress = nullptr;
  size_t FBytes;
};

HTREEITEM NextItem(HWND aTree, WPARAM aHow, HTREEITEM aFrom) {
  return reinterpret_cast<HTREEITEM>(
      ::SendMessageW(aTree, TVM_GETNEXTITEM, aHow, reinterpret_cast<LPARAM>(aFrom)));
}

// The text of a tree item (the tree lives in the launcher's process).
std::string TreeItemText(HWND aTree, HTREEITEM aItem) {
  constexpr size_t TextChars = 512;
  TRemoteBuffer Remote(aTree, sizeof(TVITEMW) + TextChars * sizeof(wchar_t));
  TVITEMW Item;
  ::ZeroMemory(&Item, sizeof Item);
  Item.mask = TVIF_TEXT;
  Item.hItem = aItem;
  if (!Item.hItem) return {};
  Item.pszText = static_cast<LPWSTR>(Remote.At(sizeof(TVITEMW)));
  Item.cchTextMax = TextChars;
  Remote.Write(0, &Item, sizeof Item);
  if (!::SendMessageW(aTree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(Remote.At(0)))) return {};
  wchar_t Text[TextChars] = L"";
  Remote.Read(sizeof(TVITEMW), Text, sizeof Text);
  Text[TextChars - 1] = L'\0';
  return Narrow(static_cast<const wchar_t *>(Text));
}

std::string SelectedTreeText(HWND aTree) {
  return TreeItemText(aTree, NextItem(aTree, TVGN_CARET, nullptr));
}

// Selects the folder aPath (below the tree's root, a drive root) as a user
// does: each folder on the way is opened, the last one clicked. False when a
// folder is not (yet) in the tree.
bool SelectInTree(HWND aTree, const std::string &aPath) {
  HTREEITEM Item = NextItem(aTree, TVGN_ROOT, nullptr);
  size_t Pos = aPath.find('\\');
  while (Item && Pos != std::string::npos && Pos + 1 < aPath.size()) {
    const size_t End = aPath.find('\\', Pos + 1);
    const std::wstring Name = Widen(aPath.substr(Pos + 1, End == std::string::npos ? End : End - Pos - 1));
    Pos = End;
    ::SendMessageW(aTree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Item));
    HTREEITEM Child = NextItem(aTree, TVGN_CHILD, Item);
    while (Child && ::lstrcmpiW(Widen(TreeItemText(aTree, Child)).c_str(), Name.c_str()) != 0)
      Child = NextItem(aTree, TVGN_NEXT, Child);
    Item = Child;
  }
  if (!Item) return false;
  ::SendMessageW(aTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item));
  return NextItem(aTree, TVGN_CARET, nullptr) == Item;
}

void Browse(DWORD aTimeout, const std::string &aPath) {
  HWND Dialog = WaitForDialog(aTimeout, true);
  if (!Dialog) Fail("no folder browser");
  // The dialog fills its tree after it shows.
  HWND Tree = nullptr;
  WaitFor(5000, [&] {
    Tree = FindByClass(Dialog, "SYSTREEVIEW32");
    return Tree && ::SendMessageW(Tree, TVM_GETCOUNT, 0, 0) > 1;
  });
  Print("browse caption=" + TextOf(Dialog));
  for (const std::string &T : StaticTexts(Dialog))
    Print("browse static=" + OneLine(T));
  HWND Owner = ::GetWindow(Dialog, GW_OWNER);
  Print("browse owner=" + (Owner ? ClassOf(Owner) : std::string("-")));
  if (!Tree) Fail("the folder browser has no tree");
  Print("browse root=" + SelectedTreeText(Tree));
  if (aPath == "-") {
    ::PostMessageW(Dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  } else {
    // Wine's BFFM_SETSELECTION misses some folders: the tree is walked
    // instead, as a user would, until the folder is selected.
    if (!WaitFor(10000, [&] { return SelectInTree(Tree, aPath); }))
      Fail("the folder browser did not select " + aPath);
    Print("browse selected=" + SelectedTreeText(Tree));
    ::PostMessageW(Dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  if (!WaitFor(5000, [&] { return !::IsWindow(Dialog); })) Fail("the folder browser stays");
}

// The full path of a module (DLL) loaded in the launcher's process.
void PrintModule(const std::string &aName) {
  DWORD Pid = LauncherProcess();
  HANDLE Process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, Pid);
  if (!Process) Fail("cannot open the launcher's process");
  HMODULE Modules[1024];
  DWORD Bytes = 0;
  if (!::EnumProcessModules(Process, Modules, sizeof Modules, &Bytes))
    Fail("cannot list the launcher's modules");
  const std::wstring Wanted = Widen(aName);
  for (DWORD I = 0; I < Bytes / sizeof(HMODULE); ++I) {
    wchar_t Path[MAX_PATH * 4] = L"";
    if (!::GetModuleFileNameExW(Process, Modules[I], Path, MAX_PATH * 4)) continue;
    const std::wstring_view P = Path;
    const std::wstring_view Base = P.substr(P.find_last_of(L"\\/") + 1);
    if (::lstrcmpiW(std::wstring(Base).c_str(), Wanted.c_str()) == 0)
      Print("module " + aName + "=" + Narrow(P));
  }
  ::CloseHandle(Process);
}

void ReadLink(const std::string &aFile) {
  std::optional<ovk::win32::TShellLinkData> Link = ovk::win32::LoadShellLink(aFile);
  if (!Link) Fail("cannot read the link " + aFile);
  Print("lnk path=" + Link->Path);
  Print("lnk args=" + Link->Arguments);
  Print("lnk workdir=" + Link->WorkingDirectory);
  Print("lnk description=" + Link->Description);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  std::vector<std::string> Args;
  for (int I = 1; I < argc; ++I)
    Args.push_back(Narrow(argv[I]));
  size_t I = 0;
  auto Next = [&](const char *aWhat) -> std::string {
    if (I >= Args.size() || Args[I] == "--") Fail(std::string("missing ") + aWhat);
    return Args[I++];
  };
  while (I < Args.size()) {
    const std::string Step = Args[I++];
    if (Step == "--") continue;
    if (Step == "wait-window") {
      const DWORD Timeout = Number(Next("timeout"));
      if (!WaitFor(Timeout, [] {
            HWND W = LauncherWindow();
            return W && ::IsWindowVisible(W);
          }))
        Fail("the launcher window did not show");
    } else if (Step == "dump") {
      Dump();
    } else if (Step == "text") {
      Print(TextOf(ControlWindow(ControlByName(Next("control")))));
    } else if (Step == "click") {
      ::PostMessageW(ControlWindow(ControlByName(Next("control"))), BM_CLICK, 0, 0);
    } else if (Step == "settext") {
      HWND W = ControlWindow(ControlByName(Next("control")));
      const std::wstring Text = Widen(Next("text"));
      ::SendMessageW(W, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Text.c_str()));
    } else if (Step == "check") {
      HWND W = ControlWindow(ControlByName(Next("control")));
      ::SendMessageW(W, BM_SETCHECK, Next("state") == "1" ? BST_CHECKED : BST_UNCHECKED, 0);
    } else if (Step == "wait-visible") {
      HWND W = ControlWindow(ControlByName(Next("control")));
      const bool Want = Next("state") == "1";
      if (!WaitFor(Number(Next("timeout")), [&] { return OwnVisible(W) == Want; }))
        Fail("visibility did not change");
    } else if (Step == "box") {
      const DWORD Timeout = Number(Next("timeout"));
      int Button = IDOK;
      std::string ButtonText;
      if (I < Args.size() && Args[I] == "-") {
        Button = -1;
        ++I;
      } else if (I < Args.size() && Args[I].starts_with("@")) {
        ButtonText = Args[I++].substr(1);
      } else if (I < Args.size() && Args[I] != "--") {
        Button = static_cast<int>(Number(Args[I++]));
      }
      Box(Timeout, Button, ButtonText);
    } else if (Step == "no-box") {
      if (WaitForDialog(Number(Next("milliseconds")), false)) Fail("a message box showed");
    } else if (Step == "browse-wait") {
      const DWORD Timeout = Number(Next("timeout"));
      HWND Dialog = WaitForDialog(Timeout, true);
      if (!Dialog) Fail("no folder browser");
      WaitFor(5000, [&] {
        HWND Tree = FindByClass(Dialog, "SYSTREEVIEW32");
        return Tree && ::SendMessageW(Tree, TVM_GETCOUNT, 0, 0) > 1;
      });
    } else if (Step == "browse") {
      const DWORD Timeout = Number(Next("timeout"));
      Browse(Timeout, Next("path"));
    } else if (Step == "module") {
      PrintModule(Next("module"));
    } else if (Step == "lnk") {
      ReadLink(Next("file"));
    } else if (Step == "close") {
      ::PostMessageW(RequireLauncher(), WM_CLOSE, 0, 0);
    } else {
      Fail("unknown step " + Step);
    }
  }
  return 0;
}
