// ovk-launcher.exe: the disc launcher for Windows. With --run or --install it
// runs headless (output to the standard handles or the console it was
// started from); otherwise it shows the window.
//
// Start, in this order: COM for this thread in the single-threaded apartment
// (the shell link object and the folder browser need it), the common
// controls, the visual style (its error box when the program does not carry
// it), the window with FormCreate, then the message loop.
#include "platform/win32/win32_api.h"

#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "launcher/error_box.h"
#include "launcher/headless.h"
#include "launcher/sdi_main.h"
#include "launcher/win32/console.h"
#include "launcher/win32/dialogs.h"
#include "launcher/win32/style.h"
#include "launcher/win32/win32_platform.h"
#include "launcher/win32/window.h"

namespace {

// The program's arguments (without its name) as UTF-8.
std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> Args;
  int Count = 0;
  LPWSTR *List = ::CommandLineToArgvW(::GetCommandLineW(), &Count);
  if (!List) return Args;
  for (int I = 1; I < Count; ++I)
    Args.push_back(ovk::win32::Narrow(List[I]));
  ::LocalFree(List);
  return Args;
}

// COM (and OLE, which the folder browser's new style uses) for this thread,
// single-threaded apartment, for the life of the object.
class TOleScope {
public:
  TOleScope() : FResult(::OleInitialize(nullptr)) {}
  ~TOleScope() {
    if (SUCCEEDED(FResult)) ::OleUninitialize();
  }
  TOleScope(const TOleScope &) = delete;
  TOleScope &operator=(const TOleScope &) = delete;

private:
  HRESULT FResult;
};

int RunWindow(ovk::TLauncherPlatform &aPlatform) {
  INITCOMMONCONTROLSEX Controls = {sizeof Controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&Controls);

  const std::string Title = ovk::ProgramTitle(aPlatform.ExecutableName());
  const ovk::TVisualStyle *Style = ovk::FindVisualStyle(ovk::LauncherStyleName);
  if (!Style)
    ovk::ShowLauncherMessageBox(nullptr, ovk::StyleNotFoundText(ovk::LauncherStyleName), Title,
                                ovk::TMessageBoxKind::mbError);

  ovk::TWin32LauncherWindow Window(aPlatform, ovk::CreateAbUnZipper, ovk::ArchivePassword(), Style);
  Window.Create();
  Window.Show();
  return Window.Run();
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Nothing escapes: an error outside the window's handlers (the window
  // cannot be made) ends in the same error box.
  try {
    const std::vector<std::string> Args = CommandLineArguments();
    TOleScope Ole;
    if (ovk::IsHeadlessCommandLine(Args)) {
      // No dialog may appear: the install copy is made file by file, and
      // --overwrite answers the replace question.
      ovk::TWin32LauncherPlatform Headless(false);
      ovk::TConsoleOutputs Console;
      return ovk::RunHeadless(Args, Console.Out(), Console.Err(), Headless, ovk::CreateAbUnZipper,
                              ovk::ArchivePassword());
    }
    ovk::TWin32LauncherPlatform Platform;
    if (!Args.empty()) {
      ovk::ShowLauncherMessageBox(
          nullptr, "Unknown option: " + Args[0] + "\r\n\r\n" + ovk::HeadlessUsageText("ovk-launcher"),
          ovk::ProgramTitle(Platform.ExecutableName()), ovk::TMessageBoxKind::mbError);
      return ovk::HeadlessUsage;
    }
    return RunWindow(Platform);
  } catch (...) {
    ovk::ShowUncaughtError(std::current_exception());
    return 1;
  }
}
