// The cabinet test on Windows: the system cabinet library's own FDIIsCabinet,
// loaded from cabinet.dll on first use. The stream stands for the file
// handle of the library's read and seek callbacks; the other callbacks are
// never needed for the test.
#include "platform/cabinet.h"
#include "platform/win32/win32_api.h"

#include <fdi.h>

#include <cstdio>
#include <cstdlib>

namespace ovk {

namespace {

using TFDICreate = HFDI(DIAMONDAPI *)(PFNALLOC, PFNFREE, PFNOPEN, PFNREAD, PFNWRITE, PFNCLOSE, PFNSEEK, int, PERF);
using TFDIIsCabinet = BOOL(DIAMONDAPI *)(HFDI, INT_PTR, PFDICABINETINFO);
using TFDIDestroy = BOOL(DIAMONDAPI *)(HFDI);

struct TCabinetLibrary {
  TFDICreate Create = nullptr;
  TFDIIsCabinet IsCabinet = nullptr;
  TFDIDestroy Destroy = nullptr;
  bool Loaded() const { return Create && IsCabinet && Destroy; }
};

// The library's entry points, looked up once; the module stays loaded.
const TCabinetLibrary &CabinetLibrary() {
  static const TCabinetLibrary Library = [] {
    TCabinetLibrary L;
    HMODULE Module = ::LoadLibraryW(L"cabinet.dll");
    if (!Module) return L;
    L.Create = reinterpret_cast<TFDICreate>(reinterpret_cast<void *>(::GetProcAddress(Module, "FDICreate")));
    L.IsCabinet = reinterpret_cast<TFDIIsCabinet>(reinterpret_cast<void *>(::GetProcAddress(Module, "FDIIsCabinet")));
    L.Destroy = reinterpret_cast<TFDIDestroy>(reinterpret_cast<void *>(::GetProcAddress(Module, "FDIDestroy")));
    return L;
  }();
  return Library;
}

// The callbacks run inside the library's C frames: nothing may throw
// through them. A stream failure reads as an error (-1).
TStream &StreamOf(INT_PTR aHandle) { return *reinterpret_cast<TStream *>(aHandle); }

void *DIAMONDAPI CabAlloc(ULONG aSize) { return std::malloc(aSize); }
void DIAMONDAPI CabFree(void *aMemory) { std::free(aMemory); }
INT_PTR DIAMONDAPI CabOpen(char *, int, int) { return -1; }
UINT DIAMONDAPI CabRead(INT_PTR aHandle, void *aBuffer, UINT aCount) {
  try {
    return static_cast<UINT>(StreamOf(aHandle).Read(aBuffer, aCount));
  } catch (...) {
    return static_cast<UINT>(-1);
  }
}
UINT DIAMONDAPI CabWrite(INT_PTR, void *, UINT) { return static_cast<UINT>(-1); }
int DIAMONDAPI CabClose(INT_PTR) { return 0; }
LONG DIAMONDAPI CabSeek(INT_PTR aHandle, LONG aDistance, int aOrigin) {
  try {
    const TSeekOrigin Origin = aOrigin == SEEK_SET ? soBeginning : aOrigin == SEEK_CUR ? soCurrent : soEnd;
    const int64_t At = StreamOf(aHandle).Seek(aDistance, Origin);
    return At < 0 || At > 0x7FFFFFFF ? -1 : static_cast<LONG>(At);
  } catch (...) {
    return -1;
  }
}

} // namespace

TCabinetTestResult TestCabinet(TStream &aStream) {
  const TCabinetLibrary &Library = CabinetLibrary();
  if (!Library.Loaded()) return ctrNoCabinetLibrary;
  ERF Error{};
  HFDI Context = Library.Create(CabAlloc, CabFree, CabOpen, CabRead, CabWrite, CabClose, CabSeek, cpuUNKNOWN, &Error);
  if (!Context) return ctrNotCabinet;
  FDICABINETINFO Info{};
  const BOOL IsCabinet = Library.IsCabinet(Context, reinterpret_cast<INT_PTR>(&aStream), &Info);
  Library.Destroy(Context);
  return IsCabinet ? ctrCabinet : ctrNotCabinet;
}

} // namespace ovk
