// IAbProgressMeter: what the unzipper component drives its two meters through.
//
// A meter shows a percentage. DoProgress with a changed value repaints it at
// once and lets the application handle pending window events (so a window
// stays responsive while a long extraction runs inside one of its handlers);
// DoProgress with the value already shown does nothing; Reset shows 0.
// The component never owns a meter. When the meter is also a TComponent, the
// component asks for its removal notification and drops the reference when
// the meter goes away.
#pragma once

#include <cstdint>

namespace ovk {

class IAbProgressMeter {
public:
  virtual void DoProgress(uint8_t Progress) = 0;
  virtual void Reset() = 0;

protected:
  virtual ~IAbProgressMeter() = default;
};

} // namespace ovk
