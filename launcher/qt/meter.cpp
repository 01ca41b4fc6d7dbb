/*
 * Draws the progress bar from one value between 0 and 100, which both setters store before
 * repainting.
 */
#include "launcher/qt/meter.h"

#include <QCoreApplication>
#include <QPainter>

namespace ovk {

namespace {
constexpr int TickCount = 10;
}

// With this attribute Qt does not clear the background, so paintEvent must fill the whole
// rectangle itself.
TQtMeter::TQtMeter(QWidget *aParent) : QWidget(aParent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TQtMeter::DoProgress(uint8_t Progress) {
  if (Progress > 100) Progress = 100;
  if (Progress == FValue) return;
  FValue = Progress;
  repaint();
  QCoreApplication::processEvents();
}

void TQtMeter::Reset() {
  FValue = 0;
  repaint();
}

void TQtMeter::paintEvent(QPaintEvent *) {
  QPainter P(this);
  const QRect R = rect();
  P.fillRect(R, palette().color(QPalette::Button));
  // Multiplying before dividing matters in integers: 200 pixels at 37 give 74, while 37 / 100
  // would give 0.
  const int Filled = R.width() * FValue / 100;
  P.fillRect(QRect(R.left(), R.top(), Filled, R.height()), QColor(0, 0, 128));
  // Tick marks split the bar into segments.
  P.setPen(palette().color(QPalette::Mid));
  for (int I = 1; I < TickCount; ++I) {
    int X = R.left() + R.width() * I / TickCount;
    P.drawLine(X, R.top(), X, R.top() + R.height() / 3);
  }
  P.drawRect(R.adjusted(0, 0, -1, -1));
}

} // namespace ovk
