// Root of the classes that raise events: an event's Sender is a TObject&.
#pragma once

namespace ovk {

class TObject {
public:
  virtual ~TObject() = default;
};

} // namespace ovk
