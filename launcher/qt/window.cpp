/*
 * Draws the launcher's window from the form design and serves as the view on which TSDIAppForm
 * runs its logic. The constructor builds the widgets into an array indexed by control id, and only
 * then creates the form, which is handed this window as its view. A click enters the form through
 * Dispatch, and the form reads and changes the window through the ILauncherView methods, which
 * look up the widget by its id.
 */
#include "launcher/qt/window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "launcher/form_layout.h"

namespace ovk {

namespace {

using C = TControl;

QString Q(const std::string &aText) { return QString::fromUtf8(aText.data(), static_cast<qsizetype>(aText.size())); }
std::string S(const QString &aText) { return aText.toUtf8().toStdString(); }

// Message texts break lines with CR LF; Qt wants LF.
QString MessageText(const std::string &aText) {
  QString T = Q(aText);
  T.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return T;
}

} // namespace

// Returns the first listed family that is installed, compared without regard to case. Malgun
// Gothic is listed under its English and its Korean name because a system may report either one.
QString TQtLauncherWindow::HangulFontFamily() {
  const QStringList Families = QFontDatabase::families();
  for (const char *Name : {"Malgun Gothic", "맑은 고딕", "NanumGothic", "Nanum Gothic"})
    if (Families.contains(QString::fromUtf8(Name), Qt::CaseInsensitive)) return QString::fromUtf8(Name);
  return QStringLiteral("NanumGothic");
}

TQtLauncherWindow::TQtLauncherWindow(TLauncherPlatform &aPlatform, const TUnzipperFactory &aUnzipperFactory,
                                     const std::string &aArchivePassword)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FPlatform(aPlatform) {
  // Client area 532 x 191, not resizable, white, the window font 13 pixels.
  setFixedSize(FormClientWidth, FormClientHeight);
  QPalette Pal = palette();
  Pal.setColor(QPalette::Window, Qt::white);
  setPalette(Pal);
  setAutoFillBackground(true);
  QFont Font(HangulFontFamily());
  Font.setPixelSize(13);
  setFont(Font);
  BuildControls();
  FForm = std::make_unique<TSDIAppForm>(*this, aPlatform, aUnzipperFactory, aArchivePassword);
}

TQtLauncherWindow::~TQtLauncherWindow() = default;

// Walks the design in order and fills FControls and FVisible. A child finds its parent widget
// through FControls, so the form and each panel must come before the controls inside them; a child
// listed earlier would get a null parent and become a window of its own.
void TQtLauncherWindow::BuildControls() {
  // Every control gets its font set: a style sheet would otherwise keep the
  // window's font from reaching the children.
  QFont Small(HangulFontFamily());
  Small.setPixelSize(13);
  QFont Big(HangulFontFamily());
  Big.setPixelSize(15);
  for (const TControlDesign &D : FormDesign()) {
    const size_t Index = static_cast<size_t>(D.Id);
    if (D.Kind == TControlKind::ckForm) {
      FControls[Index] = this;
      FVisible[Index] = true;
      setWindowTitle(Q(std::string(D.Text)));
      continue;
    }
    QWidget *W = NewControlWidget(D);
    W->setObjectName(QString::fromLatin1(ControlName(D.Id).data(), static_cast<qsizetype>(ControlName(D.Id).size())));
    W->setFont(D.Font == TControlFont::cfBig ? Big : Small);
    W->setGeometry(D.Bounds.Left, D.Bounds.Top, D.Bounds.Width, D.Bounds.Height);
    // A negative tab order keeps the control from taking the focus by click as well as by Tab.
    if (D.TabOrder < 0) W->setFocusPolicy(Qt::NoFocus);
    W->setVisible(D.Visible);
    FControls[Index] = W;
    // The flag is kept separately because QWidget::isVisible answers false while the window itself
    // is hidden, as it is here, even for a control that is meant to be shown.
    FVisible[Index] = D.Visible;
  }
  ConnectButtons();
}

// Sets only what depends on the kind; BuildControls adds name, font, geometry and visibility
// afterwards. The parent widget owns the new one and deletes it, so the pointers in FControls,
// FMeter1 and FMeter2 own nothing.
QWidget *TQtLauncherWindow::NewControlWidget(const TControlDesign &aDesign) {
  QWidget *Parent = Control(aDesign.Parent);
  switch (aDesign.Kind) {
  case TControlKind::ckLabel: {
    auto *L = new QLabel(Q(std::string(aDesign.Text)), Parent);
    L->setWordWrap(aDesign.WordWrap);
    L->setAlignment(aDesign.Align == TTextAlign::taCenter ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
    QPalette P = L->palette();
    P.setColor(QPalette::WindowText, Qt::black);
    L->setPalette(P);
    return L;
  }
  case TControlKind::ckButton: {
    auto *B = new QPushButton(Q(std::string(aDesign.Text)), Parent);
    B->setAutoDefault(false);
    return B;
  }
  case TControlKind::ckPanel: {
    auto *F = new QFrame(Parent);
    F->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    F->setLineWidth(1);
    QPalette P = F->palette();
    P.setColor(QPalette::Window, Qt::white);
    F->setPalette(P);
    F->setAutoFillBackground(true);
    return F;
  }
  case TControlKind::ckProgressBar: {
    auto *P = new QProgressBar(Parent);
    P->setTextVisible(false);
    return P;
  }
  case TControlKind::ckCheckBox: {
    auto *K = new QCheckBox(Q(std::string(aDesign.Text)), Parent);
    K->setChecked(aDesign.Checked);
    return K;
  }
  case TControlKind::ckEdit:
    return new QLineEdit(Q(std::string(aDesign.Text)), Parent);
  case TControlKind::ckMeter: {
    // The meter is also kept under its own type, because Meter needs its IAbProgressMeter side,
    // which a QWidget pointer does not offer.
    auto *M = new TQtMeter(Parent);
    (aDesign.Id == C::AbMeter1 ? FMeter1 : FMeter2) = M;
    return M;
  }
  case TControlKind::ckForm:
    break;
  }
  return nullptr;
}

// The static casts are unchecked: they hold only while the design lists these four controls as
// buttons. This window is the context of the lambdas, so the connections end when it is destroyed.
void TQtLauncherWindow::ConnectButtons() {
  connect(static_cast<QPushButton *>(Control(C::Button1)), &QPushButton::clicked, this,
          [this] { Click(&TSDIAppForm::Button1Click); });
  connect(static_cast<QPushButton *>(Control(C::Button2)), &QPushButton::clicked, this,
          [this] { Click(&TSDIAppForm::Button2Click); });
  connect(static_cast<QPushButton *>(Control(C::btnPath)), &QPushButton::clicked, this,
          [this] { Click(&TSDIAppForm::btnPathClick); });
  connect(static_cast<QPushButton *>(Control(C::btnCopyStart)), &QPushButton::clicked, this,
          [this] { Click(&TSDIAppForm::btnCopyStartClick); });
  // Tab order of the panel's controls.
  setTabOrder(Control(C::chkDesktop), Control(C::txtPath));
  setTabOrder(Control(C::txtPath), Control(C::btnPath));
  setTabOrder(Control(C::btnPath), Control(C::chkStartmenu));
  setTabOrder(Control(C::chkStartmenu), Control(C::btnCopyStart));
}

void TQtLauncherWindow::Create() {
  FForm->Dispatch(&TSDIAppForm::FormCreate);
  // Centred on the screen.
  if (QScreen *Screen = QGuiApplication::primaryScreen()) {
    QRect Area = Screen->availableGeometry();
    // For a free area of 1920 x 1040 at 0,0 Qt gives the centre 959,519, so a window of 532 x 191
    // moves to 693,424.
    move(Area.center() - QPoint(width() / 2, height() / 2));
  }
}

void TQtLauncherWindow::Click(void (TSDIAppForm::*aHandler)()) {
  // Dispatch catches everything: nothing leaves this slot.
  FForm->Dispatch(aHandler);
}

// Answers by the widget's class. A check box is a QAbstractButton too, so it shares that branch;
// the panel, the progress bar and the meters have no text and answer empty.
std::string TQtLauncherWindow::Text(TControl aControl) const {
  QWidget *W = Control(aControl);
  if (aControl == C::Form) return S(windowTitle());
  if (auto *L = qobject_cast<QLabel *>(W)) return S(L->text());
  if (auto *B = qobject_cast<QAbstractButton *>(W)) return S(B->text());
  if (auto *E = qobject_cast<QLineEdit *>(W)) return S(E->text());
  return {};
}

void TQtLauncherWindow::SetText(TControl aControl, const std::string &aText) {
  QWidget *W = Control(aControl);
  if (aControl == C::Form) {
    setWindowTitle(Q(aText));
  } else if (auto *L = qobject_cast<QLabel *>(W)) {
    L->setText(Q(aText));
  } else if (auto *B = qobject_cast<QAbstractButton *>(W)) {
    B->setText(Q(aText));
  } else if (auto *E = qobject_cast<QLineEdit *>(W)) {
    E->setText(Q(aText));
  }
}

TBounds TQtLauncherWindow::Bounds(TControl aControl) const {
  if (aControl == C::Form) return {0, 0, width(), height()};
  QRect R = Control(aControl)->geometry();
  return {R.x(), R.y(), R.width(), R.height()};
}

void TQtLauncherWindow::SetBounds(TControl aControl, const TBounds &aBounds) {
  if (aControl == C::Form) return; // the window is fixed
  Control(aControl)->setGeometry(aBounds.Left, aBounds.Top, aBounds.Width, aBounds.Height);
}

// Answers the control's own flag, not whether it can be seen: a control on a hidden panel can
// still answer true.
bool TQtLauncherWindow::Visible(TControl aControl) const { return FVisible[static_cast<size_t>(aControl)]; }

void TQtLauncherWindow::SetVisible(TControl aControl, bool aVisible) {
  if (aControl == C::Form) return;
  FVisible[static_cast<size_t>(aControl)] = aVisible;
  Control(aControl)->setVisible(aVisible);
}

bool TQtLauncherWindow::Checked(TControl aControl) const {
  auto *K = qobject_cast<QCheckBox *>(Control(aControl));
  return K && K->isChecked();
}

void TQtLauncherWindow::SetChecked(TControl aControl, bool aChecked) {
  if (auto *K = qobject_cast<QCheckBox *>(Control(aControl))) K->setChecked(aChecked);
}

// Any control other than AbMeter1 gets the second meter. The cast gives the conditional one common
// type, the interface.
IAbProgressMeter &TQtLauncherWindow::Meter(TControl aControl) {
  return aControl == C::AbMeter1 ? static_cast<IAbProgressMeter &>(*FMeter1) : *FMeter2;
}

// Returns only after the box is closed. While the window is hidden, as during FormCreate, the box
// gets no parent and stands alone.
void TQtLauncherWindow::ShowMessageBox(const std::string &aText, const std::string &aCaption, TMessageBoxKind aKind) {
  QMessageBox Box(aKind == TMessageBoxKind::mbError ? QMessageBox::Critical : QMessageBox::NoIcon, Q(aCaption),
                  MessageText(aText), QMessageBox::Ok, isVisible() ? this : nullptr);
  Box.exec();
}

std::optional<std::string> TQtLauncherWindow::BrowseForFolder(const std::string &aPrompt, const std::string &aRoot) {
  QString Dir = QFileDialog::getExistingDirectory(this, Q(aPrompt), Q(aRoot), QFileDialog::ShowDirsOnly);
  if (Dir.isEmpty()) return std::nullopt;
  return S(Dir);
}

TReplaceAnswer TQtLauncherWindow::AskReplace(const std::string &aNativeFile) {
  // "This folder already has a file of that name. Replace it?"
  QMessageBox Box(QMessageBox::Question, Q(FForm->Title()),
                  QString::fromUtf8("이 폴더에 같은 이름의 파일이 이미 있습니다.\n\n") + Q(aNativeFile) +
                      QString::fromUtf8("\n\n바꾸시겠습니까?"),
                  QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::Cancel, this);
  // Escape or closing the box counts as its Cancel button, so it lands in the default branch.
  switch (Box.exec()) {
  case QMessageBox::Yes: return TReplaceAnswer::raYes;
  case QMessageBox::YesToAll: return TReplaceAnswer::raYesToAll;
  case QMessageBox::No: return TReplaceAnswer::raNo;
  default: return TReplaceAnswer::raCancel;
  }
}

// Lets waiting clicks and repaints through in the middle of a handler, so another click handler
// can start before the running one has returned.
void TQtLauncherWindow::ProcessMessages() { QCoreApplication::processEvents(); }

void TQtLauncherWindow::Terminate() {
  FTerminateRequested = true;
  QCoreApplication::quit();
}

} // namespace ovk
