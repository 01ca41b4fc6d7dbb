// The launcher's named visual style, carried in the program: "Golden
// Graphite" draws the push buttons graphite with a light caption and a
// golden edge on the focused one; the rest of the window keeps the system's
// look (the common controls' visual styles, version 6 by the manifest).
//
// FindVisualStyle answers nothing for a name the program does not carry; the
// caller then shows "Style '<name>' not found" in an error box and goes on
// with the system's look.
#pragma once

#include <string>

#include "platform/win32/win32_api.h"

namespace ovk {

// The style the launcher applies at start.
inline constexpr const char *LauncherStyleName = "Golden Graphite";

struct TVisualStyle {
  const char *Name;
  COLORREF ButtonText;
  COLORREF ButtonTop;    // gradient, top
  COLORREF ButtonBottom; // gradient, bottom
  COLORREF ButtonPressed;
  COLORREF ButtonBorder;
  COLORREF FocusBorder;
  COLORREF DisabledText;
  COLORREF DisabledFace;
  int CornerRadius;
};

// The style of that name, or null.
const TVisualStyle *FindVisualStyle(const std::string &aName);

// "Style '<name>' not found".
std::string StyleNotFoundText(const std::string &aName);

// Draws an owner-drawn push button (WM_DRAWITEM) in the style: background
// aParentColor around the rounded face, the button's own font and text.
void DrawStyledButton(const TVisualStyle &aStyle, const DRAWITEMSTRUCT &aItem, COLORREF aParentColor);

} // namespace ovk
