// Reading a ZIP archive stored in several parts ("images").
//
// The parts are either files in one folder (a split archive: Data.z01,
// Data.z02, ... and the last part Data.zip itself) or removable disks that
// each carry a file of the archive's own name (disk n + 1 holds part n). The
// footer in the last part says how many parts there are; the ZIP loader
// replaces its stream by a TAbSpanReadStream when that number is above 0.
//
// Reading runs on across parts: when the open part is used up, the next one is
// opened (or asked for) and reading goes on there. Positioning works only
// through SeekImage (part, offset); Seek answers the position within the
// current part and refuses everything else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "platform/object.h"
#include "platform/streams.h"

namespace ovk {

// The name of part aImage (0-based) of the split archive aArchiveName: the
// extension becomes '.', its first character and aImage + 1 in at least two
// digits (Data.zip -> Data.z01); without an extension '.' and the number
// (Data -> Data.01).
std::string MakeSpanImageName(const std::string &aArchiveName, uint64_t aImage);

class TAbSpanBaseStream : public TStream, public TObject {
public:
  explicit TAbSpanBaseStream(const std::string &ArchiveName) : FArchiveName(ArchiveName) {}
  const std::string &ArchiveName() const { return FArchiveName; }
  const TAbRequestImageEvent &OnRequestImage() const { return FOnRequestImage; }
  virtual void SetOnRequestImage(TAbRequestImageEvent Value) { FOnRequestImage = std::move(Value); }

protected:
  std::string FArchiveName; // the name of the last part
  TAbRequestImageEvent FOnRequestImage;
};

class TAbSpanReadStream : public TAbSpanBaseStream {
public:
  // aStream is the open last part (number CurrentImage); the stream takes it.
  TAbSpanReadStream(const std::string &ArchiveName, uint32_t CurrentImage, std::unique_ptr<TStream> aStream);
  ~TAbSpanReadStream() override;

  int64_t Read(void *Buffer, int64_t Count) override;
  // Raises EAbException "TAbSpanReadStream.Write unsupported".
  int64_t Write(const void *Buffer, int64_t Count) override;
  // Only Seek(0, soCurrent), the position within the current part, is
  // supported (0 when no part is open); anything else raises EAbException
  // "TAbSpanReadStream.Seek unsupported".
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Opens part Image when it is not the current one and moves to Offset in it.
  void SeekImage(uint32_t Image, int64_t Offset);

  // Stores the handler and decides again whether the parts are files or
  // disks, now with the handler able to rename part 0.
  void SetOnRequestImage(TAbRequestImageEvent Value) override;
  const TAbRequestNthDiskEvent &OnRequestNthDisk() const { return FOnRequestNthDisk; }
  void SetOnRequestNthDisk(TAbRequestNthDiskEvent Value) { FOnRequestNthDisk = std::move(Value); }

  uint32_t CurrentImage() const { return FCurrentImage; }
  uint32_t LastImage() const { return FLastImage; }
  bool IsSplit() const { return FIsSplit; }

private:
  // The name of part n with the image request consulted (ImageNumber n + 1);
  // an answer of Abort raises EAbUserAbort.
  std::string GetImageName(uint32_t n);
  void DecideIsSplit();
  void OpenImage(uint32_t n);

  uint32_t FCurrentImage; // number of the open part
  bool FIsSplit = true;   // parts are files in one folder, not disks
  uint32_t FLastImage;    // number of the part holding the footer
  std::unique_ptr<TStream> FStream; // the open part; empty when none is open
  TAbRequestNthDiskEvent FOnRequestNthDisk;
};

} // namespace ovk
