// The launcher window's fonts: Malgun Gothic ("맑은 고딕"), Hangul character
// set, regular, 13 pixels high for the window font and 15 for the big one.
//
// When Malgun Gothic is not installed (Windows before Vista, a system
// without the Korean fonts) the next Korean face that is installed stands in
// (Gulim, Dotum, Batang, NanumGothic, by their English or Korean names);
// when none is, the font mapper picks a face for the Hangul character set.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32_api.h"

namespace ovk {

// The faces asked for, in order of preference.
const std::vector<std::wstring> &HangulFaceNames();

// The first face of HangulFaceNames that the system has; empty when none.
std::wstring ChooseHangulFace();

// A font of the face aFace (empty: the mapper's choice for the Hangul
// character set) whose characters are aPixels high (a negative LOGFONT
// height, as a font size in pixels is given).
HFONT CreateHangulFont(const std::wstring &aFace, int aPixels);

} // namespace ovk
