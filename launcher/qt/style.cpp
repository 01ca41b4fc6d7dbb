#include "launcher/qt/style.h"

namespace ovk {

namespace {

// Graphite push buttons with a golden edge when hovered or focused; the
// window keeps its own white background and black labels.
const char *const GoldenGraphite = R"(
QPushButton {
  color: #f2f2f2;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5b5f66, stop:1 #3a3d42);
  border: 1px solid #2a2c30;
  border-radius: 3px;
}
QPushButton:hover, QPushButton:focus { border: 1px solid #d4a93c; }
QPushButton:pressed { background: #2e3034; }
QPushButton:disabled { color: #9a9a9a; background: #6b6e73; }
QLineEdit { border: 1px solid #7a7d82; padding: 1px 3px; background: white; }
QLineEdit:focus { border: 1px solid #d4a93c; }
QCheckBox { color: black; }
QMessageBox, QFileDialog { background: white; }
)";

struct TNamedStyle {
  const char *Name;
  const char *Sheet;
};
const TNamedStyle Styles[] = {{"Golden Graphite", GoldenGraphite}};

} // namespace

bool ApplyVisualStyle(QApplication &aApp, const QString &aName) {
  for (const TNamedStyle &S : Styles)
    if (aName == QString::fromLatin1(S.Name)) {
      aApp.setStyleSheet(QString::fromLatin1(S.Sheet));
      return true;
    }
  return false;
}

QString StyleNotFoundText(const QString &aName) { return QStringLiteral("Style '%1' not found").arg(aName); }

} // namespace ovk
