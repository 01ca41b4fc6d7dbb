// TAbArchiveStreamHelper: the abstract reader and writer of one archive kind
// over a stream, implemented by the tar and gzip kinds (the ZIP reader does
// not use it).
#pragma once

#include "platform/object.h"
#include "platform/streams.h"

namespace ovk {

class TAbArchiveStreamHelper : public TObject {
public:
  // Raises Exception("nil stream") when no stream is given. The stream is
  // not owned.
  explicit TAbArchiveStreamHelper(TStream *AStream);
  ~TAbArchiveStreamHelper() override = default;
  TAbArchiveStreamHelper(const TAbArchiveStreamHelper &) = delete;
  TAbArchiveStreamHelper &operator=(const TAbArchiveStreamHelper &) = delete;

  // Writes the current item's data to AStream.
  virtual void ExtractItemData(TStream &AStream) = 0;
  virtual bool FindFirstItem() = 0;
  virtual bool FindNextItem() = 0;
  virtual void ReadHeader() = 0;
  virtual void ReadTail() = 0;
  virtual bool SeekItem(int Index) = 0;
  virtual void WriteArchiveHeader() = 0;
  // Writes an item whose data come from AStream.
  virtual void WriteArchiveItem(TStream &AStream) = 0;
  virtual void WriteArchiveTail() = 0;
  virtual int GetItemCount() = 0;

protected:
  TStream *FStream; // not owned
};

} // namespace ovk
