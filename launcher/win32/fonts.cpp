/*
 * Finds an installed Korean face and makes fonts from it. ChooseHangulFace collects the system's
 * face names through the CollectFace callback and matches them against the preference list.
 * CreateHangulFont takes the resulting name, which may be empty, and returns a GDI font that its
 * caller has to delete.
 */
#include "launcher/win32/fonts.h"

#include <algorithm>
#include <cwctype>

namespace ovk {

namespace {

bool SameFace(const std::wstring &A, const std::wstring &B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](wchar_t X, wchar_t Y) {
           return std::towlower(X) == std::towlower(Y);
         });
}

int CALLBACK CollectFace(const LOGFONTW *aFont, const TEXTMETRICW *, DWORD, LPARAM aList) {
  // Only names are collected; nothing here can throw past the callback.
  try {
    reinterpret_cast<std::vector<std::wstring> *>(aList)->emplace_back(aFont->lfFaceName);
  } catch (...) {
    // Zero ends the enumeration; the names collected so far are still searched.
    return 0;
  }
  return 1;
}

} // namespace

const std::vector<std::wstring> &HangulFaceNames() {
  static const std::vector<std::wstring> Names = {
      L"Malgun Gothic", L"\uB9D1\uC740 \uACE0\uB515", // 맑은 고딕
      L"Gulim",         L"\uAD74\uB9BC",              // 굴림
      L"Dotum",         L"\uB3CB\uC6C0",              // 돋움
      L"Batang",        L"\uBC14\uD0D5",              // 바탕
      L"NanumGothic",   L"\uB098\uB214\uACE0\uB515",  // 나눔고딕
  };
  return Names;
}

std::wstring ChooseHangulFace() {
  std::vector<std::wstring> Installed;
  HDC Dc = ::GetDC(nullptr);
  LOGFONTW Query;
  ::ZeroMemory(&Query, sizeof Query);
  // With this character set and an empty face name, the enumeration covers the faces of every
  // character set.
  Query.lfCharSet = DEFAULT_CHARSET;
  ::EnumFontFamiliesExW(Dc, &Query, CollectFace, reinterpret_cast<LPARAM>(&Installed), 0);
  ::ReleaseDC(nullptr, Dc);
  // The preference list is the outer loop, so its order decides: with Batang enumerated before
  // Gulim, Gulim is still returned.
  for (const std::wstring &Wanted : HangulFaceNames())
    for (const std::wstring &Face : Installed)
      if (SameFace(Face, Wanted)) return Wanted;
  return {};
}

HFONT CreateHangulFont(const std::wstring &aFace, int aPixels) {
  LOGFONTW Font;
  ::ZeroMemory(&Font, sizeof Font);
  Font.lfHeight = -aPixels;
  Font.lfWeight = FW_NORMAL;
  Font.lfCharSet = HANGUL_CHARSET;
  Font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  Font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  Font.lfQuality = DEFAULT_QUALITY;
  Font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  // lfFaceName has a fixed size including the terminator, so a longer name is cut to fit.
  const size_t Length = std::min(aFace.size(), static_cast<size_t>(LF_FACESIZE - 1));
  std::copy_n(aFace.c_str(), Length, Font.lfFaceName);
  Font.lfFaceName[Length] = L'\0';
  return ::CreateFontIndirectW(&Font);
}

} // namespace ovk
