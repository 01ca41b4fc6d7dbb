#include "launcher/win32/console.h"

#include <iostream>
#include <string>

#include "platform/win32/win32_api.h"

namespace ovk {

namespace {

bool IsUsableHandle(HANDLE aHandle) {
  return aHandle && aHandle != INVALID_HANDLE_VALUE && ::GetFileType(aHandle) != FILE_TYPE_UNKNOWN;
}

// A stream buffer over one Windows handle. Text is collected and written at
// each flush (std::endl, std::flush, a full buffer, the end): to a console
// as UTF-16 through WriteConsoleW, to anything else as the UTF-8 bytes.
class THandleBuf final : public std::streambuf {
public:
  explicit THandleBuf(HANDLE aHandle) : FHandle(aHandle) {
    DWORD Mode = 0;
    FConsole = IsUsableHandle(aHandle) && ::GetConsoleMode(aHandle, &Mode);
  }
  ~THandleBuf() override { Flush(true); }
  THandleBuf(const THandleBuf &) = delete;
  THandleBuf &operator=(const THandleBuf &) = delete;

protected:
  int_type overflow(int_type aChar) override {
    if (traits_type::eq_int_type(aChar, traits_type::eof())) return traits_type::not_eof(aChar);
    FPending.push_back(traits_type::to_char_type(aChar));
    if (FPending.size() >= 4096) Flush(false);
    return aChar;
  }
  std::streamsize xsputn(const char *aData, std::streamsize aCount) override {
    FPending.append(aData, static_cast<size_t>(aCount));
    if (FPending.size() >= 4096) Flush(false);
    return aCount;
  }
  int sync() override {
    Flush(false);
    return 0;
  }

private:
  // Writes what is pending; on a console an incomplete UTF-8 sequence at the
  // end waits for its rest unless aAll.
  void Flush(bool aAll) {
    if (FPending.empty()) return;
    if (!IsUsableHandle(FHandle)) {
      FPending.clear();
      return;
    }
    if (!FConsole) {
      DWORD Written = 0;
      ::WriteFile(FHandle, FPending.data(), static_cast<DWORD>(FPending.size()), &Written, nullptr);
      FPending.clear();
      return;
    }
    size_t End = FPending.size();
    if (!aAll) {
      // Leave a last sequence that is not complete yet for the next flush.
      size_t Start = End - 1;
      while (Start > 0 && End - Start < 4 && (static_cast<unsigned char>(FPending[Start]) & 0xC0) == 0x80)
        --Start;
      const auto Lead = static_cast<unsigned char>(FPending[Start]);
      const size_t Need = Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC0 ? 2 : 1;
      if (End - Start < Need) End = Start;
    }
    const std::wstring Text = win32::Widen(std::string_view(FPending).substr(0, End));
    DWORD Written = 0;
    ::WriteConsoleW(FHandle, Text.data(), static_cast<DWORD>(Text.size()), &Written, nullptr);
    FPending.erase(0, End);
  }

  HANDLE FHandle;
  bool FConsole = false;
  std::string FPending;
};

} // namespace

TConsoleStreams::TConsoleStreams() {
  HANDLE Out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE Err = ::GetStdHandle(STD_ERROR_HANDLE);
  if ((!IsUsableHandle(Out) || !IsUsableHandle(Err)) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
    auto Open = [] {
      return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    };
    if (!IsUsableHandle(Out)) Out = Open();
    if (!IsUsableHandle(Err)) Err = Open();
  }
  FOut = std::make_unique<THandleBuf>(Out);
  FErr = std::make_unique<THandleBuf>(Err);
  std::cout.flush();
  std::cerr.flush();
  FOldOut = std::cout.rdbuf(FOut.get());
  FOldErr = std::cerr.rdbuf(FErr.get());
}

TConsoleStreams::~TConsoleStreams() {
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(FOldOut);
  std::cerr.rdbuf(FOldErr);
}

} // namespace ovk
