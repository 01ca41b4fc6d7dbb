#include "archive/zip/span_read_stream.h"

#include <cstdio>

#include "archive/exceptions.h"
#include "archive/utilities.h"
#include "platform/files.h"

namespace ovk {

namespace {

// Length of the UTF-8 sequence that starts with the byte b (1 for a stray
// continuation byte, so that the text is always walked forward).
size_t Utf8SequenceLength(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

} // namespace

std::string MakeSpanImageName(const std::string &aArchiveName, uint64_t aImage) {
  // The extension starts at the last dot behind the last separator.
  size_t Dot = aArchiveName.find_last_of(".\\/:");
  std::string Base = aArchiveName, FirstOfExt;
  if (Dot != std::string::npos && aArchiveName[Dot] == '.') {
    Base = aArchiveName.substr(0, Dot);
    if (Dot + 1 < aArchiveName.size()) {
      size_t Len = Utf8SequenceLength(static_cast<unsigned char>(aArchiveName[Dot + 1]));
      FirstOfExt = aArchiveName.substr(Dot + 1, Len);
    }
  }
  char Number[24];
  std::snprintf(Number, sizeof Number, "%02llu", static_cast<unsigned long long>(aImage + 1));
  return Base + "." + FirstOfExt + Number;
}

TAbSpanReadStream::TAbSpanReadStream(const std::string &ArchiveName, uint32_t CurrentImage,
                                     std::unique_ptr<TStream> aStream)
    : TAbSpanBaseStream(ArchiveName), FCurrentImage(CurrentImage), FLastImage(CurrentImage),
      FStream(std::move(aStream)) {
  DecideIsSplit();
}

TAbSpanReadStream::~TAbSpanReadStream() = default;

void TAbSpanReadStream::SetOnRequestImage(TAbRequestImageEvent Value) {
  FOnRequestImage = std::move(Value);
  DecideIsSplit();
}

std::string TAbSpanReadStream::GetImageName(uint32_t n) {
  std::string Name = MakeSpanImageName(FArchiveName, n);
  if (FOnRequestImage) {
    bool Abort = false;
    FOnRequestImage(*this, static_cast<int32_t>(n + 1), Name, Abort);
    if (Abort) throw EAbUserAbort();
  }
  return Name;
}

void TAbSpanReadStream::DecideIsSplit() {
  // Files in a folder when the first part is there, or when the archive is
  // not on a removable drive (where nobody could swap disks).
  FIsSplit = FileExists(GetImageName(0)) || !IsRemovableDrive(FArchiveName);
}

void TAbSpanReadStream::OpenImage(uint32_t n) {
  FStream.reset();
  FCurrentImage = n;
  std::string Name;
  if (FIsSplit) {
    Name = n == FLastImage ? FArchiveName : GetImageName(n);
  } else {
    Name = FArchiveName;
    if (!FOnRequestNthDisk) throw EAbUserAbort();
    // Ask until a disk is in the drive (its free space can be queried).
    do {
      bool Abort = false;
      FOnRequestNthDisk(*this, static_cast<uint8_t>(n + 1), Abort);
      if (Abort) throw EAbUserAbort();
    } while (GetDriveFreeSpace(FArchiveName) == -1);
  }
  FStream = std::make_unique<TFileStream>(Name, fmOpenRead | fmShareDenyWrite);
}

int64_t TAbSpanReadStream::Read(void *Buffer, int64_t Count) {
  if (!FStream || Count <= 0) return 0;
  auto *P = static_cast<uint8_t *>(Buffer);
  int64_t Done = 0;
  for (;;) {
    int64_t N = FStream->Read(P + Done, Count - Done);
    if (N > 0) Done += N;
    if (Done >= Count || FCurrentImage >= FLastImage) break;
    // This part is used up: go on in the next one.
    OpenImage(FCurrentImage + 1);
  }
  return Done;
}

int64_t TAbSpanReadStream::Write(const void *, int64_t) {
  throw EAbException("TAbSpanReadStream.Write unsupported");
}

int64_t TAbSpanReadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (!FStream) return 0;
  if (Offset == 0 && Origin == soCurrent) return FStream->Seek(0, soCurrent);
  throw EAbException("TAbSpanReadStream.Seek unsupported");
}

void TAbSpanReadStream::SeekImage(uint32_t Image, int64_t Offset) {
  if (!FStream) return;
  if (Image != FCurrentImage) OpenImage(Image);
  FStream->Seek(Offset, soBeginning);
}

} // namespace ovk
