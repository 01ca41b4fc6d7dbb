// The launcher window's design: every control with its parent, kind,
// position, size, design text and initial state, in creation order (a later
// control lies above an earlier one with the same parent). The window and the
// model view are both built from this table.
#pragma once

#include <array>
#include <string_view>

#include "launcher/view.h"

namespace ovk {

enum class TControlKind : uint8_t { ckForm, ckLabel, ckButton, ckPanel, ckProgressBar, ckCheckBox, ckEdit, ckMeter };

enum class TControlFont : uint8_t {
  cfWindow, // the window's font: Malgun Gothic, 13 pixels, window-text colour
  cfBig     // Malgun Gothic, 15 pixels (black for labels, window text for buttons)
};

enum class TTextAlign : uint8_t { taLeft, taCenter, taVCenter };

struct TControlDesign {
  TControl Id;
  TControl Parent; // Form for the window's own controls (and for Form)
  TControlKind Kind;
  TBounds Bounds;  // for Form: the client area
  std::string_view Text;
  bool Visible;
  bool Checked;
  TControlFont Font;
  TTextAlign Align;
  bool WordWrap;
  int TabOrder; // -1: not a tab stop
};

// Client area of the window.
constexpr int FormClientWidth = 532;
constexpr int FormClientHeight = 191;
// Where a panel goes when it is shown: an 8-pixel margin around it.
constexpr int PanelShownLeft = 8;
constexpr int PanelShownTop = 8;

// The design, in creation order; index by TControl.
const std::array<TControlDesign, ControlCount> &FormDesign();
const TControlDesign &DesignOf(TControl aControl);
// The form name of a control ("Label1", "txtPath"; "SDIAppForm" for Form).
std::string_view ControlName(TControl aControl);

} // namespace ovk
