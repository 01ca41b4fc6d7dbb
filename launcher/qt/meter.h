// TQtMeter: the window's progress meter (AbMeter1, AbMeter2), a horizontal
// segmented bar: the empty part in the button-face colour, the filled part
// navy, ten tick marks. A changed value repaints at once and lets the
// application handle pending events, so the window stays painted and
// responsive while a long extraction runs inside one click handler.
#pragma once

#include <QWidget>

#include "archive/progress_meter.h"

namespace ovk {

class TQtMeter final : public QWidget, public IAbProgressMeter {
public:
  explicit TQtMeter(QWidget *aParent);
  void DoProgress(uint8_t Progress) override;
  void Reset() override;
  uint8_t Value() const { return FValue; }

protected:
  void paintEvent(QPaintEvent *aEvent) override;

private:
  uint8_t FValue = 0;
};

} // namespace ovk
