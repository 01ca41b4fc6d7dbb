// The folders one writer holds, on every system: the ones walked lately are
// held, older ones let go (a writer of an archive of many folders keeps a
// short list, so finding a folder costs the same for the last item as for
// the first), and files go where they belong either way.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/streams.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

using test::TTempDir;

TEST(OutputFolders, HoldTheFoldersWalkedLatelyAndWriteIntoAnyFolder) {
  TTempDir T;
  const std::string Base = T.PathOf("out");
  ASSERT_EQ(CreateDir(Base), 0);
  TOutputFolders Folders;
  std::string Failed;
  constexpr int Count = 40;
  for (int i = 0; i < Count; ++i) {
    const std::string Sub = "d" + std::to_string(i);
    ASSERT_EQ(Folders.Force(Base, Sub + "\\e", Failed), 0) << Failed;
    Folders.Create(T.PathOf("out\\" + Sub + "\\e\\f"))->WriteBuffer("x", 1);
  }
  EXPECT_TRUE(Folders.Holds(T.PathOf("out\\d39\\e")));
  EXPECT_FALSE(Folders.Holds(T.PathOf("out\\d0\\e")));
  // A folder let go is walked again and held; a file in it is written
  // either way.
  Folders.Create(T.PathOf("out\\d1\\e\\g"))->WriteBuffer("y", 1);
  ASSERT_EQ(Folders.Force(Base, "d0\\e", Failed), 0);
  EXPECT_TRUE(Folders.Holds(T.PathOf("out\\d0\\e\\")));
  Folders.Create(T.PathOf("out\\d0\\e\\g"))->WriteBuffer("z", 1);
  for (int i = 0; i < Count; ++i) EXPECT_TRUE(FileExists(T.PathOf("out\\d" + std::to_string(i) + "\\e\\f"))) << i;
  EXPECT_TRUE(FileExists(T.PathOf("out\\d1\\e\\g")));
  EXPECT_TRUE(FileExists(T.PathOf("out\\d0\\e\\g")));
  EXPECT_EQ(Folders.Delete(T.PathOf("out\\d0\\e\\g")), 0);
  EXPECT_FALSE(FileExists(T.PathOf("out\\d0\\e\\g")));
  Folders.Clear();
  EXPECT_FALSE(Folders.Holds(T.PathOf("out\\d0\\e")));
}

} // namespace
} // namespace ovk
