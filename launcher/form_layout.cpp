/*
 * Holds the launcher window's fixed design in two constant tables, one with geometry, text and
 * initial state, the other with control names, and hands out entries by control. Both are indexed
 * by the numeric value of TControl, so their rows must stand in that enum's order. A row's own Id
 * is not compared with its index here, so a misplaced row would silently describe another control.
 */
#include "launcher/form_layout.h"

namespace ovk {

namespace {

using enum TControlKind;
using enum TControlFont;
using enum TTextAlign;
using C = TControl;

// Panels sit off to the right at design time (400 and 500) and are moved to
// 8, 8 when shown. Label4 is wider than its panel and is clipped by it.
const std::array<TControlDesign, ControlCount> Design = {{
    {C::Form, C::Form, ckForm, {0, 0, FormClientWidth, FormClientHeight}, "SDI Application", true, false, cfWindow, taLeft, false, -1},
    {C::Label1, C::Form, ckLabel, {8, 40, 516, 49},
     "본 CD는 컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다. ", true, false, cfBig, taCenter, true, -1},
    {C::Button1, C::Form, ckButton, {8, 132, 257, 40}, "컴퓨터로 복사 후 실행", true, false, cfBig, taCenter, false, 0},
    {C::Button2, C::Form, ckButton, {267, 132, 257, 40}, "CD에서 바로 실행", true, false, cfBig, taCenter, false, 1},
    {C::Panel1, C::Form, ckPanel, {400, 8, 516, 175}, "", true, false, cfWindow, taCenter, false, 2},
    {C::Label3, C::Panel1, ckLabel, {40, 36, 74, 25}, "설치 경로", true, false, cfWindow, taVCenter, false, -1},
    {C::ProgressBar1, C::Panel1, ckProgressBar, {40, 152, 425, 12}, "", false, false, cfWindow, taLeft, false, 5},
    {C::chkDesktop, C::Panel1, ckCheckBox, {120, 67, 209, 17}, "바탕화면 바로가기 생성", true, true, cfWindow, taLeft, false, 0},
    {C::txtPath, C::Panel1, ckEdit, {120, 36, 319, 25}, "txtPath", true, false, cfWindow, taLeft, false, 1},
    {C::btnPath, C::Panel1, ckButton, {439, 36, 26, 25}, "...", true, false, cfWindow, taCenter, false, 2},
    {C::chkStartmenu, C::Panel1, ckCheckBox, {120, 90, 209, 17}, "시작메뉴 생성", true, true, cfWindow, taLeft, false, 3},
    {C::btnCopyStart, C::Panel1, ckButton, {40, 124, 425, 29}, "설치 시작", true, false, cfWindow, taCenter, false, 4},
    {C::Panel2, C::Form, ckPanel, {500, 8, 516, 175}, "", false, false, cfWindow, taCenter, false, 3},
    {C::Label4, C::Panel2, ckLabel, {16, 67, 516, 49}, "실행 준비 중입니다.", true, false, cfBig, taCenter, true, -1},
    {C::AbMeter1, C::Panel2, ckMeter, {24, 120, 473, 16}, "", true, false, cfWindow, taLeft, false, -1},
    {C::AbMeter2, C::Panel2, ckMeter, {24, 137, 473, 16}, "", true, false, cfWindow, taLeft, false, -1},
}};

// Runs parallel to Design: entry 4, "Panel1", names the control of Design's row 4. With fewer
// entries than ControlCount the rest would compile as empty names; too many do not compile.
constexpr std::string_view Names[ControlCount] = {
    "SDIAppForm", "Label1",  "Button1",   "Button2",      "Panel1",       "Label3",
    "ProgressBar1", "chkDesktop", "txtPath", "btnPath", "chkStartmenu", "btnCopyStart",
    "Panel2",     "Label4",  "AbMeter1",  "AbMeter2",
};

} // namespace

const std::array<TControlDesign, ControlCount> &FormDesign() { return Design; }

// There is no range check, so aControl must lie below ControlCount. Panel1 has index 4 and left
// 400, width 516; once moved to PanelShownLeft it spans 8 to 524, which leaves the same 8 pixels
// free in the 532 of the client area.
const TControlDesign &DesignOf(TControl aControl) { return Design[static_cast<size_t>(aControl)]; }

std::string_view ControlName(TControl aControl) { return Names[static_cast<size_t>(aControl)]; }

} // namespace ovk
