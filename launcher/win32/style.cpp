/*
 * Holds the table of visual styles and paints owner-drawn buttons with them. A caller looks a
 * style up by name and passes it to DrawStyledButton with the DRAWITEMSTRUCT of the button. The
 * drawing goes from back to front: parent colour, clipped face, border, caption. GDI objects
 * created on the way are deleted before it returns, and the device context gets its earlier pen,
 * brush and font back.
 */
#include "launcher/win32/style.h"

#include <string_view>

namespace ovk {

namespace {

const TVisualStyle Styles[] = {
    {"Golden Graphite", RGB(0xf2, 0xf2, 0xf2), RGB(0x5b, 0x5f, 0x66), RGB(0x3a, 0x3d, 0x42),
     RGB(0x2e, 0x30, 0x34), RGB(0x2a, 0x2c, 0x30), RGB(0xd4, 0xa9, 0x3c), RGB(0x9a, 0x9a, 0x9a),
     RGB(0x6b, 0x6e, 0x73), 6},
};

// TRIVERTEX colour channels have 16 bits, so each 8-bit value moves to the high byte: 0x5b becomes
// 0x5b00.
TRIVERTEX Vertex(LONG aX, LONG aY, COLORREF aColor) {
  TRIVERTEX V;
  V.x = aX;
  V.y = aY;
  V.Red = static_cast<COLOR16>(GetRValue(aColor) << 8);
  V.Green = static_cast<COLOR16>(GetGValue(aColor) << 8);
  V.Blue = static_cast<COLOR16>(GetBValue(aColor) << 8);
  V.Alpha = 0;
  return V;
}

} // namespace

// The match is exact, including case. The result points into the static table, so it stays valid
// while the program runs and must not be freed.
const TVisualStyle *FindVisualStyle(const std::string &aName) {
  for (const TVisualStyle &S : Styles)
    if (aName == S.Name) return &S;
  return nullptr;
}

std::string StyleNotFoundText(const std::string &aName) {
  return "Style '" + aName + "' not found";
}

void DrawStyledButton(const TVisualStyle &aStyle, const DRAWITEMSTRUCT &aItem, COLORREF aParentColor) {
  HDC Dc = aItem.hDC;
  const RECT R = aItem.rcItem;
  const bool Pressed = (aItem.itemState & ODS_SELECTED) != 0;
  const bool Disabled = (aItem.itemState & ODS_DISABLED) != 0;
  const bool Focused = (aItem.itemState & ODS_FOCUS) != 0;

  // Fills the whole rectangle first, because the corners outside the rounded face would otherwise
  // keep old pixels.
  HBRUSH Parent = ::CreateSolidBrush(aParentColor);
  ::FillRect(Dc, &R, Parent);
  ::DeleteObject(Parent);

  // The face, clipped to the rounded outline.
  const int Saved = ::SaveDC(Dc);
  HRGN Face = ::CreateRoundRectRgn(R.left, R.top, R.right + 1, R.bottom + 1, aStyle.CornerRadius,
                                   aStyle.CornerRadius);
  ::SelectClipRgn(Dc, Face);
  // Disabled takes precedence over pressed; both use one flat colour, and only the normal state
  // gets the gradient.
  if (Disabled || Pressed) {
    HBRUSH Flat = ::CreateSolidBrush(Disabled ? aStyle.DisabledFace : aStyle.ButtonPressed);
    ::FillRect(Dc, &R, Flat);
    ::DeleteObject(Flat);
  } else {
    TRIVERTEX V[2] = {Vertex(R.left, R.top, aStyle.ButtonTop),
                      Vertex(R.right, R.bottom, aStyle.ButtonBottom)};
    // Indexes into V: the gradient runs from the top-left vertex to the bottom-right one, changing
    // colour only downwards.
    GRADIENT_RECT G = {0, 1};
    ::GradientFill(Dc, V, 2, &G, 1, GRADIENT_FILL_RECT_V);
  }
  ::RestoreDC(Dc, Saved);
  ::DeleteObject(Face);

  // The edge: golden on the focused button.
  HPEN Pen = ::CreatePen(PS_SOLID, 1, Focused ? aStyle.FocusBorder : aStyle.ButtonBorder);
  HGDIOBJ OldPen = ::SelectObject(Dc, Pen);
  // The null brush keeps RoundRect from painting over the face just drawn.
  HGDIOBJ OldBrush = ::SelectObject(Dc, ::GetStockObject(NULL_BRUSH));
  ::RoundRect(Dc, R.left, R.top, R.right, R.bottom, aStyle.CornerRadius, aStyle.CornerRadius);
  ::SelectObject(Dc, OldBrush);
  ::SelectObject(Dc, OldPen);
  ::DeleteObject(Pen);

  // The caption in the button's font, centred on one line.
  const int Length = ::GetWindowTextLengthW(aItem.hwndItem);
  // One extra character makes room for the terminator GetWindowTextW writes; the resize below
  // removes it again.
  std::wstring Text(static_cast<size_t>(Length) + 1, L'\0');
  ::GetWindowTextW(aItem.hwndItem, Text.data(), Length + 1);
  Text.resize(static_cast<size_t>(Length));
  // A null answer means the control uses the system font; the device context then keeps its
  // current one.
  HFONT Font = reinterpret_cast<HFONT>(::SendMessageW(aItem.hwndItem, WM_GETFONT, 0, 0));
  HGDIOBJ OldFont = Font ? ::SelectObject(Dc, Font) : nullptr;
  ::SetBkMode(Dc, TRANSPARENT);
  ::SetTextColor(Dc, Disabled ? aStyle.DisabledText : aStyle.ButtonText);
  RECT TextRect = R;
  // The caption moves one pixel right and down while the button is held.
  if (Pressed) ::OffsetRect(&TextRect, 1, 1);
  ::DrawTextW(Dc, Text.c_str(), static_cast<int>(Text.size()), &TextRect,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (OldFont) ::SelectObject(Dc, OldFont);
}

} // namespace ovk
