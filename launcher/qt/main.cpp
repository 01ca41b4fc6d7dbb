// ovk-launcher: the disc launcher. With --run or --install it runs headless
// (no window system needed); otherwise it shows the window.
#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <iostream>

#include "launcher/headless_stream.h"
#include "launcher/error_box.h"
#include "launcher/qt/style.h"
#include "launcher/qt/window.h"
#include "launcher/sdi_main.h"
#include "platform/ask_ok_cancel.h"

int main(int argc, char **argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  // Decided before QApplication is created, because its constructor ends the program when it finds
  // no window system to connect to.
  if (ovk::IsHeadlessCommandLine(Args)) return ovk::RunHeadless(Args, std::cout, std::cerr);
  // Whatever is left on the command line here is refused, so Qt's own options such as -platform
  // never take effect.
  if (!Args.empty()) {
    std::cerr << "ovk-launcher: unknown option: " << Args[0] << "\n" << ovk::HeadlessUsageText("ovk-launcher");
    return ovk::HeadlessUsage;
  }
  const char *Qpa = std::getenv("QT_QPA_PLATFORM");
  const char *X = std::getenv("DISPLAY");
  const char *Wayland = std::getenv("WAYLAND_DISPLAY");
  // One variable that is set and not empty is enough to go on: QT_QPA_PLATFORM=offscreen passes
  // without any display, while DISPLAY set to an empty string counts as unset.
  if ((!Qpa || !*Qpa) && (!X || !*X) && (!Wayland || !*Wayland)) {
    std::cerr << "ovk-launcher: no display; use --run or --install DIR\n" << ovk::HeadlessUsageText("ovk-launcher");
    return ovk::HeadlessUsage;
  }

  QApplication App(argc, argv);
  // Must be declared before Window, which keeps a reference to it and is therefore destroyed
  // first.
  ovk::TLauncherPlatform Platform;
  const QString StyleName = QString::fromLatin1(ovk::LauncherStyleName);
  if (!ovk::ApplyVisualStyle(App, StyleName))
    QMessageBox::critical(nullptr, QString::fromStdString(ovk::ProgramTitle(Platform.ExecutableName())),
                          ovk::StyleNotFoundText(StyleName));
  ovk::TQtLauncherWindow Window(Platform, ovk::CreateAbUnZipper, ovk::ArchivePassword());
  // The engine's questions (the next disk of a spanned archive) as a dialog.
  ovk::SetAskOkCancelHandler([&Window](const std::string &aCaption, const std::string &aText) {
    return QMessageBox::question(&Window, QString::fromStdString(aCaption), QString::fromStdString(aText),
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  });
  Window.Create();
  Window.show();
  return App.exec();
}
