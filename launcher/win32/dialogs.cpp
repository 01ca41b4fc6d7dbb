#include "launcher/win32/dialogs.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>

#include "launcher/error_box.h"
#include "platform/shell.h"

namespace ovk {

namespace {

using win32::Narrow;
using win32::Widen;

struct TErrorBoxState {
  HWND Owner = nullptr;
  std::string Caption;
  bool Showing = false;
};

TErrorBoxState &ErrorBox() {
  static TErrorBoxState State;
  return State;
}

// Frees a shell item list when it goes out of scope.
class TItemList {
public:
  TItemList() = default;
  ~TItemList() {
    if (FList) ::CoTaskMemFree(FList);
  }
  TItemList(const TItemList &) = delete;
  TItemList &operator=(const TItemList &) = delete;
  PIDLIST_ABSOLUTE *Receive() { return &FList; }
  void Reset(PIDLIST_ABSOLUTE aList) {
    if (FList) ::CoTaskMemFree(FList);
    FList = aList;
  }
  PIDLIST_ABSOLUTE Get() const { return FList; }

private:
  PIDLIST_ABSOLUTE FList = nullptr;
};

// The file-system path of an item list; empty when it has none. Paths of
// any length the shell gives are taken.
std::string PathOfItemList(PCIDLIST_ABSOLUTE aList) {
  for (DWORD Size : {static_cast<DWORD>(MAX_PATH), static_cast<DWORD>(32768)}) {
    std::wstring Buffer(Size, L'\0');
    if (::SHGetPathFromIDListEx(aList, Buffer.data(), Size, GPFIDL_DEFAULT)) {
      Buffer.resize(::wcsnlen(Buffer.data(), Buffer.size()));
      return Narrow(Buffer);
    }
  }
  return {};
}

// The folder browser's callback: once the dialog is up, it is centred over
// the window given as the callback's data. Nothing here throws.
int CALLBACK BrowseCallback(HWND aDialog, UINT aMessage, LPARAM, LPARAM aData) {
  HWND Over = reinterpret_cast<HWND>(aData);
  if (aMessage != BFFM_INITIALIZED || !Over || !::IsWindowVisible(Over)) return 0;
  RECT Dialog, Target;
  if (!::GetWindowRect(aDialog, &Dialog) || !::GetWindowRect(Over, &Target)) return 0;
  const int Width = Dialog.right - Dialog.left, Height = Dialog.bottom - Dialog.top;
  int Left = (Target.left + Target.right - Width) / 2;
  int Top = (Target.top + Target.bottom - Height) / 2;
  // Kept on the screen.
  Left = std::max(0, std::min(Left, ::GetSystemMetrics(SM_CXSCREEN) - Width));
  Top = std::max(0, std::min(Top, ::GetSystemMetrics(SM_CYSCREEN) - Height));
  ::SetWindowPos(aDialog, nullptr, Left, Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

} // namespace

void ShowLauncherMessageBox(HWND aOwner, const std::string &aText, const std::string &aCaption,
                            TMessageBoxKind aKind) {
  const UINT Flags = MB_OK | (aKind == TMessageBoxKind::mbError ? MB_ICONERROR : 0);
  ::MessageBoxW(aOwner, Widen(aText).c_str(), Widen(aCaption).c_str(), Flags);
}

std::optional<std::string> BrowseForFolderDialog(HWND aOwner, const std::string &aPrompt,
                                                 const std::string &aRoot, HWND aCentreOn) {
  TItemList Root;
  if (!aRoot.empty()) {
    const std::wstring RootName = Widen(aRoot);
    // A root the shell does not know leaves the tree at the desktop.
    if (FAILED(::SHParseDisplayName(RootName.c_str(), nullptr, Root.Receive(), 0, nullptr)))
      Root.Reset(nullptr);
  }
  const std::wstring Prompt = Widen(aPrompt);
  wchar_t DisplayName[MAX_PATH] = L"";
  BROWSEINFOW Info;
  ::ZeroMemory(&Info, sizeof Info);
  Info.hwndOwner = aOwner;
  Info.pidlRoot = Root.Get();
  Info.pszDisplayName = DisplayName;
  Info.lpszTitle = Prompt.c_str();
  Info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  Info.lpfn = BrowseCallback;
  Info.lParam = reinterpret_cast<LPARAM>(aCentreOn);
  TItemList Chosen;
  Chosen.Reset(::SHBrowseForFolderW(&Info));
  if (!Chosen.Get()) return std::nullopt;
  std::string Path = PathOfItemList(Chosen.Get());
  if (Path.empty()) return std::nullopt;
  return Path;
}

TReplaceAnswer AskReplaceDialog(HWND aOwner, const std::string &aCaption, const std::string &aNativeFile) {
  // "This folder already has a file of that name. Replace it?"
  const std::string Text =
      "이 폴더에 같은 이름의 파일이 이미 있습니다.\r\n\r\n" + aNativeFile + "\r\n\r\n바꾸시겠습니까?";
  switch (
      ::MessageBoxW(aOwner, Widen(Text).c_str(), Widen(aCaption).c_str(), MB_YESNOCANCEL | MB_ICONWARNING)) {
  case IDYES: return TReplaceAnswer::raYes;
  case IDNO: return TReplaceAnswer::raNo;
  default: return TReplaceAnswer::raCancel;
  }
}

void SetErrorBoxOwner(HWND aOwner, const std::string &aCaption) {
  ErrorBox().Owner = aOwner;
  ErrorBox().Caption = aCaption;
}

void ShowUncaughtError(std::exception_ptr aError) noexcept {
  TErrorBoxState &State = ErrorBox();
  if (State.Showing) return;
  State.Showing = true;
  try {
    std::string Caption = State.Caption;
    if (Caption.empty()) Caption = ProgramTitle(GetExecutableName());
    HWND Owner =
        State.Owner && ::IsWindow(State.Owner) && ::IsWindowVisible(State.Owner) ? State.Owner : nullptr;
    ShowLauncherMessageBox(Owner, ErrorBoxText(aError), Caption, TMessageBoxKind::mbError);
  } catch (...) {
    // Out of memory while making the text: nothing more can be shown.
  }
  State.Showing = false;
}

} // namespace ovk
