// Helpers of the detection tests: archives made at test time by the usual
// tools, and a stream that records every read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/streams.h"
#include "tests/support/temp_dir.h"

namespace ovk::test {

// Runs a fixture command in aDir; fails the test when it fails.
inline void MakeFixture(const TTempDir &aDir, const std::string &aCommand) {
  ASSERT_EQ(RunCommand("cd " + ShellQuote(aDir.Native()) + " && ( " + aCommand + " ) >/dev/null 2>&1"), 0)
      << aCommand;
}

// Letters a to z repeated to a given length: content that no probe mistakes
// for a header.
inline std::string PatternText(size_t aLength) {
  std::string S(aLength, '\0');
  for (size_t i = 0; i < aLength; ++i) S[i] = static_cast<char>('a' + i % 26);
  return S;
}

// A read-only stream over a copy of a byte string; it records each read as
// (position, count asked).
class TBytesStream : public TStream {
public:
  explicit TBytesStream(std::string aData) : FData(std::move(aData)), FView(FData.data(), Size()) {}
  int64_t Read(void *Buffer, int64_t Count) override {
    Reads.push_back({FView.Position(), Count});
    return FView.Read(Buffer, Count);
  }
  int64_t Write(const void *, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FView.Seek(Offset, Origin); }
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }

  struct TRead {
    int64_t Position;
    int64_t Count;
  };
  std::vector<TRead> Reads;

private:
  std::string FData;
  TReadOnlyMemoryStream FView;
};

} // namespace ovk::test
