#include "archive/zip/ppmd_method.h"

#include <Ppmd8.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "platform/byte_order.h"

namespace ovk {

namespace {
constexpr int64_t PpmdInBufSize = 64 * 1024;
constexpr size_t PpmdOutBufSize = 64 * 1024;
constexpr unsigned PpmdMaxRestoreMethod = PPMD8_RESTORE_METHOD_CUT_OFF;

void *PpmdAlloc(ISzAllocPtr, size_t aSize) { return std::malloc(aSize); }
void PpmdFree(ISzAllocPtr, void *aAddress) { std::free(aAddress); }
const ISzAlloc PpmdAllocator = {PpmdAlloc, PpmdFree};

// The decoder pulls its input one byte at a time through this C callback.
// It must not throw across the library's frames: a stream error is kept and
// rethrown by the caller, and reads past the end deliver zero bytes and are
// counted.
struct TPpmdByteIn {
  IByteIn vt; // first member: the library passes &vt back to Read
  TStream *Stream;
  std::vector<uint8_t> Buf = std::vector<uint8_t>(PpmdInBufSize);
  size_t Pos = 0, Count = 0;
  int64_t Extra = 0; // bytes asked for after the input ended
  std::exception_ptr Error;

  static Byte Read(IByteInPtr p) {
    auto *Self = reinterpret_cast<TPpmdByteIn *>(const_cast<IByteIn *>(p));
    if (Self->Pos == Self->Count) {
      if (Self->Extra > 0 || Self->Error) return ++Self->Extra, 0;
      try {
        const int64_t Got = Self->Stream->Read(Self->Buf.data(), PpmdInBufSize);
        Self->Count = Got > 0 ? static_cast<size_t>(Got) : 0;
      } catch (...) {
        Self->Error = std::current_exception();
        Self->Count = 0;
      }
      Self->Pos = 0;
      if (Self->Count == 0) return ++Self->Extra, 0;
    }
    return Self->Buf[Self->Pos++];
  }
};

struct TPpmdModel {
  CPpmd8 Ppmd;
  TPpmdModel() { Ppmd8_Construct(&Ppmd); }
  ~TPpmdModel() { Ppmd8_Free(&Ppmd, &PpmdAllocator); }
};
} // namespace

void DecodePpmdItem(TStream &aInput, TStream &aOutput) {
  uint8_t Word[2];
  aInput.ReadBuffer(Word, 2);
  const unsigned Params = LoadLE16(Word);
  const unsigned Order = (Params & 0x0F) + 1;
  const uint32_t MemSize = (((Params >> 4) & 0xFF) + 1) << 20;
  const unsigned Restore = Params >> 12;
  if (Order < PPMD8_MIN_ORDER || Restore > PpmdMaxRestoreMethod)
    throw EAbPPMdException("PPMd: unsupported parameters (order " + std::to_string(Order) +
                           ", restoration method " + std::to_string(Restore) + ")");

  TPpmdModel M;
  if (!Ppmd8_Alloc(&M.Ppmd, MemSize, &PpmdAllocator)) throw EAbPPMdException("PPMd: not enough memory");
  TPpmdByteIn In;
  In.vt.Read = TPpmdByteIn::Read;
  In.Stream = &aInput;
  M.Ppmd.Stream.In = &In.vt;
  const BoolInt RangeOk = Ppmd8_Init_RangeDec(&M.Ppmd);
  if (In.Error) std::rethrow_exception(In.Error);
  if (!RangeOk || In.Extra > 0) throw EAbPPMdException("PPMd: data error");
  Ppmd8_Init(&M.Ppmd, Order, Restore);

  const auto Out = std::make_unique_for_overwrite<uint8_t[]>(PpmdOutBufSize);
  size_t n = 0;
  for (;;) {
    const int Sym = Ppmd8_DecodeSymbol(&M.Ppmd);
    if (In.Error) std::rethrow_exception(In.Error);
    // Bits past the end of the data would decode forever: the data must hold
    // the end marker.
    if (In.Extra > 0) throw EAbPPMdException("PPMd: data end before the end marker");
    if (Sym < 0) {
      if (Sym != PPMD8_SYM_END) throw EAbPPMdException("PPMd: data error");
      break;
    }
    Out[n++] = static_cast<uint8_t>(Sym);
    if (n == PpmdOutBufSize) {
      aOutput.WriteBuffer(Out.get(), static_cast<int64_t>(n));
      n = 0;
    }
  }
  if (n > 0) aOutput.WriteBuffer(Out.get(), static_cast<int64_t>(n));
}

} // namespace ovk
