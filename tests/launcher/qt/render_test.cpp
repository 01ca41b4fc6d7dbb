// The Qt window rendered offscreen in each state: sizes, visible controls and
// texts are checked, and each state is saved as a PNG in <build>/launcher-png.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "launcher/form_layout.h"
#include "launcher/qt/style.h"
#include "launcher/qt/window.h"
#include "tests/launcher/launcher_fakes.h"

// Fontconfig keeps a small cache for the life of the process; LeakSanitizer
// builds are told so.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace ovk::test {
namespace {

using C = TControl;

class QtWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int Argc = 1;
    static char Name[] = "test_launcher_qt";
    static char *Argv[] = {Name, nullptr};
    if (!QApplication::instance()) App = new QApplication(Argc, Argv);
    ASSERT_TRUE(ApplyVisualStyle(*App, LauncherStyleName));
  }
  static void TearDownTestSuite() {
    delete App;
    App = nullptr;
  }
  void SetUp() override { ResetLauncherSettings(); }

  std::unique_ptr<TQtLauncherWindow> MakeWindow() {
    auto W = std::make_unique<TQtLauncherWindow>(Platform, FakeUnzipperFactory(Log), "1234!@#$");
    W->Create();
    W->show();
    QApplication::processEvents();
    return W;
  }

  // Saves the window's client area; returns the image.
  QImage Render(TQtLauncherWindow &aWindow, const char *aName) {
    QApplication::processEvents();
    QImage Image = aWindow.grab().toImage();
    QString Dir = QString::fromUtf8(OVK_BINARY_DIR) + "/launcher-png";
    QDir().mkpath(Dir);
    EXPECT_TRUE(Image.save(Dir + "/" + aName + ".png")) << aName;
    return Image;
  }

  static bool Shown(TQtLauncherWindow &aWindow, C aControl) { return aWindow.Control(aControl)->isVisible(); }

  static QApplication *App;
  TFakePlatform Platform;
  std::shared_ptr<TFakeUnzipper::TLog> Log = std::make_shared<TFakeUnzipper::TLog>();
};
QApplication *QtWindowTest::App = nullptr;

TEST_F(QtWindowTest, NamedStyleIsCarried) {
  QString Sheet = App->styleSheet();
  EXPECT_FALSE(Sheet.isEmpty());
  EXPECT_FALSE(ApplyVisualStyle(*App, "No Such Style"));
  EXPECT_EQ(App->styleSheet(), Sheet); // the look stays as it was
  EXPECT_EQ(StyleNotFoundText("No Such Style").toStdString(), "Style 'No Such Style' not found");
}

TEST_F(QtWindowTest, ControlsFollowTheDesign) {
  auto W = MakeWindow();
  EXPECT_EQ(W->width(), 532);
  EXPECT_EQ(W->height(), 191);
  EXPECT_TRUE(W->windowFlags() & Qt::Tool);
  for (const TControlDesign &D : FormDesign()) {
    if (D.Id == C::Form) continue;
    SCOPED_TRACE(std::string(ControlName(D.Id)));
    QWidget *Control = W->Control(D.Id);
    ASSERT_NE(Control, nullptr);
    EXPECT_EQ(Control->objectName().toStdString(), ControlName(D.Id));
    EXPECT_EQ(Control->parentWidget(), D.Parent == C::Form ? W.get() : W->Control(D.Parent));
    if (D.Id != C::Button2 && D.Id != C::Panel1 && D.Id != C::Panel2) {
      EXPECT_EQ(W->Bounds(D.Id), D.Bounds);
    }
    EXPECT_EQ(Control->font().pixelSize(), D.Font == TControlFont::cfBig ? 15 : 13);
  }
  QString Family = W->font().family();
  EXPECT_TRUE(Family == "Malgun Gothic" || Family == "NanumGothic" || Family == "Nanum Gothic") << Family.toStdString();
  EXPECT_EQ(W->palette().color(QPalette::Window), QColor(Qt::white));
}

struct TStateCase {
  const char *Name;
  TDriveType Kind;
  int64_t Size;
  const char *Button2;
  bool Button1;
};

TEST_F(QtWindowTest, EachChoiceStateRenders) {
  const TStateCase Cases[] = {
      {"choice-cd", dtCdRom, 700000000, "CD에서 바로 실행", true},
      {"choice-dvd", dtCdRom, 4700000000, "DVD에서 바로 실행", true},
      {"choice-removable", dtRemovable, 16000000000, "바로 실행", true},
      {"choice-fixed", dtFixed, 500000000000, "실     행", false},
  };
  for (const TStateCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ResetLauncherSettings();
    Platform.DriveTypeValue = Case.Kind;
    Platform.VolumeSizeValue = Case.Size;
    Platform.Ini = {{"title", "예제 교재"}};
    auto W = MakeWindow();
    QImage Image = Render(*W, Case.Name);
    EXPECT_EQ(Image.size(), QSize(532, 191));
    EXPECT_EQ(W->windowTitle().toStdString(), "예제 교재");
    EXPECT_EQ(static_cast<QPushButton *>(W->Control(C::Button2))->text().toStdString(), Case.Button2);
    EXPECT_EQ(Shown(*W, C::Button1), Case.Button1);
    EXPECT_TRUE(Shown(*W, C::Label1));
    EXPECT_FALSE(Shown(*W, C::Panel1));
    EXPECT_FALSE(Shown(*W, C::Panel2));
    QRect B2 = W->Control(C::Button2)->geometry();
    EXPECT_EQ(B2, Case.Button1 ? QRect(267, 132, 257, 40) : QRect(8, 132, 516, 40));
    // White background in the margin, something drawn where the label's text is.
    EXPECT_EQ(Image.pixelColor(2, 2), QColor(Qt::white));
    bool Ink = false;
    for (int X = 8; X < 524 && !Ink; ++X)
      for (int Y = 40; Y < 89 && !Ink; ++Y) Ink = Image.pixelColor(X, Y).lightness() < 128;
    EXPECT_TRUE(Ink) << "Label1 shows no text";
  }
}

TEST_F(QtWindowTest, InstallPanelRenders) {
  auto W = MakeWindow();
  W->Form().Dispatch(&TSDIAppForm::Button1Click);
  QImage Image = Render(*W, "install-panel");
  EXPECT_TRUE(Shown(*W, C::Panel1));
  EXPECT_EQ(W->Control(C::Panel1)->geometry(), QRect(8, 8, 516, 175));
  for (C Control : {C::Label3, C::chkDesktop, C::txtPath, C::btnPath, C::chkStartmenu, C::btnCopyStart})
    EXPECT_TRUE(Shown(*W, Control)) << ControlName(Control);
  EXPECT_FALSE(Shown(*W, C::ProgressBar1));
  EXPECT_EQ(static_cast<QLineEdit *>(W->Control(C::txtPath))->text().toStdString(), "/home/reader/ebook/학습지도서");
  EXPECT_TRUE(static_cast<QCheckBox *>(W->Control(C::chkDesktop))->isChecked());
  EXPECT_EQ(static_cast<QPushButton *>(W->Control(C::btnCopyStart))->text().toStdString(), "설치 시작");
  // The panel covers the choice: Button1 lies under it.
  QWidget *Top = W->childAt(100, 150);
  ASSERT_NE(Top, nullptr);
  EXPECT_TRUE(Top == W->Control(C::Panel1) || Top->parentWidget() == W->Control(C::Panel1));
  EXPECT_EQ(Image.pixelColor(4, 4), QColor(Qt::white));
}

TEST_F(QtWindowTest, PreparingPanelWithMetersRenders) {
  auto W = MakeWindow();
  // Each meter change repaints and lets events through, so the panel shows
  // while the extraction runs; render it in the middle.
  QImage Middle;
  Log->OnExtract = [&](TFakeUnzipper::TLog &L) {
    L.ItemMeter->DoProgress(70);
    L.ArchiveMeter->DoProgress(40);
    Middle = Render(*W, "preparing");
  };
  W->Form().Dispatch(&TSDIAppForm::Button2Click);
  ASSERT_FALSE(Middle.isNull());
  EXPECT_TRUE(W->TerminateRequested());
  EXPECT_TRUE(Shown(*W, C::Panel2));
  EXPECT_EQ(W->Control(C::Panel2)->geometry(), QRect(8, 8, 516, 175));
  EXPECT_EQ(static_cast<QLabel *>(W->Control(C::Label4))->text().toStdString(), "실행 준비 중입니다.");
  // Meter 1 (at 8+24, 8+120) is navy up to 70%, meter 2 (8+24, 8+137) up to 40%.
  auto Navy = [&](int X, int Y) { return Middle.pixelColor(X, Y) == QColor(0, 0, 128); };
  EXPECT_TRUE(Navy(32 + 473 * 60 / 100, 128 + 12));
  EXPECT_FALSE(Navy(32 + 473 * 80 / 100, 128 + 12));
  EXPECT_TRUE(Navy(32 + 473 * 30 / 100, 145 + 12));
  EXPECT_FALSE(Navy(32 + 473 * 50 / 100, 145 + 12));
}

TEST_F(QtWindowTest, ClicksGoThroughTheWrapper) {
  auto W = MakeWindow();
  Platform.TempFolderValue = ""; // the run flow fails: the error box must not escape the slot
  W->Form().Dispatch(&TSDIAppForm::Button1Click);
  static_cast<QLineEdit *>(W->Control(C::txtPath))->setText(QString());
  // An empty install path raises inside the handler; the window reports it
  // in its error box (a modal box, so it is closed from a timer).
  QTimer *Closer = new QTimer(W.get());
  QObject::connect(Closer, &QTimer::timeout, [] {
    if (QWidget *Box = QApplication::activeModalWidget()) Box->close();
  });
  Closer->start(20);
  static_cast<QPushButton *>(W->Control(C::btnCopyStart))->click();
  EXPECT_EQ(W->Form().LastErrorText(), "The path is empty.");
  EXPECT_FALSE(W->Form().Busy());
}

} // namespace
} // namespace ovk::test
