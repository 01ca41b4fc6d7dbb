// Exit codes of ovk-unzip from the outcome of a run, and failure kinds.
#include <gtest/gtest.h>

#include <cerrno>

#include "cli/run_result.h"

namespace ovk {
namespace {

// Checks how the outcomes of single items become one exit code, and how exceptions become the
// failure kinds behind it. TRunResult gathers successes, skips, failures, warnings, unmatched
// masks and a fatal error, and ExitCode() weighs them against one another. ClassifyItemFailure
// sorts an error that cost one item, and ExitCodeForFatal gives the code for an error that ended
// the run. The tables therefore fix an order of precedence, and changing one rule can move several
// rows.
TEST(UnzipExitCodes, FromItemOutcomes) {
  struct Item {
    TItemStatus Status;
    // Counts for failed items only; the other rows carry fkDamaged as a filler that is never
    // passed on.
    TFailureKind Kind;
    // Counts for skipped items only: it separates a file kept on request (code 0) from one kept
    // because nobody was asked (code 1).
    bool Warn;
  };
  // Reading the rows together: a write failure (50) beats damage (2), and damage beats unsupported
  // (81), which beats a password failure or a warning. Passwords give 82 only if no item
  // succeeded; with one success the code drops to 1. An unmatched mask (11) beats damage but not
  // the 82.
  struct Case {
    const char *What;
    std::vector<Item> Items;
    bool Unmatched;
    int Code;
  } Cases[] = {
      {"all good", {{isOk, fkDamaged, false}, {isOk, fkDamaged, false}}, false, 0},
      {"nothing selected", {}, false, 0},
      {"kept by -n", {{isOk, fkDamaged, false}, {isSkipped, fkDamaged, false}}, false, 0},
      {"kept, nobody asked", {{isOk, fkDamaged, false}, {isSkipped, fkDamaged, true}}, false, 1},
      // An unsupported method or encryption is unzip's 81 unless something
      // worse than a warning happened; never the password code.
      {"unsupported method", {{isOk, fkDamaged, false}, {isFailed, fkUnsupported, false}}, false, 81},
      {"only unsupported items", {{isFailed, fkUnsupported, false}}, false, 81},
      {"unsupported and a password failure", {{isFailed, fkUnsupported, false}, {isFailed, fkPassword, false}},
       false, 81},
      {"unsupported and a kept file", {{isFailed, fkUnsupported, false}, {isSkipped, fkDamaged, true}}, false, 81},
      {"bad CRC", {{isFailed, fkDamaged, false}, {isOk, fkDamaged, false}}, false, 2},
      {"damage beats warning", {{isFailed, fkUnsupported, false}, {isFailed, fkDamaged, false}}, false, 2},
      {"disk full", {{isFailed, fkWrite, false}, {isFailed, fkDamaged, false}}, false, 50},
      {"path blocked", {{isFailed, fkPath, false}, {isOk, fkDamaged, false}}, false, 2},
      {"path blocked and disk full", {{isFailed, fkPath, false}, {isFailed, fkWrite, false}}, false, 50},
      {"path blocked and a skipped link", {{isSkipped, fkDamaged, true}, {isFailed, fkPath, false}}, false, 2},
      {"every item wrong password", {{isFailed, fkPassword, false}, {isFailed, fkPassword, false}}, false, 82},
      {"password and a skip", {{isFailed, fkPassword, false}, {isSkipped, fkDamaged, true}}, false, 82},
      {"password, but something extracted", {{isFailed, fkPassword, false}, {isOk, fkDamaged, false}}, false, 1},
      {"password and damage", {{isFailed, fkPassword, false}, {isFailed, fkDamaged, false}}, false, 2},
      {"time that is no date", {{isOk, fkDamaged, false}, {isFailed, fkBadTime, false}}, false, 1},
      {"unmatched mask", {{isOk, fkDamaged, false}}, true, 11},
      {"unmatched mask and damage", {{isFailed, fkDamaged, false}}, true, 11},
      {"unmatched mask, passwords", {{isFailed, fkPassword, false}}, true, 82},
  };
  // Items recorded (for the JSON list) or only counted: the same codes.
  for (const bool Keep : {true, false})
    for (const Case &C : Cases) {
      SCOPED_TRACE(std::string(C.What) + (Keep ? "" : ", items counted"));
      // A fresh result for each row, since outcomes only accumulate.
      TRunResult R;
      // Set before the first item is added, so that the choice holds for all of them.
      R.SetKeepItems(Keep);
      int Ok = 0;
      for (const Item &I : C.Items) {
        if (I.Status == isOk) R.AddOk("n", "");
        else if (I.Status == isSkipped) R.AddSkipped("n", "", "why", I.Warn);
        else R.AddFailure("n", "", I.Kind, "msg", false);
        // The comparison adds 1 for a success and 0 otherwise, giving a count made independently
        // of TRunResult.
        Ok += I.Status == isOk;
      }
      if (C.Unmatched) R.AddUnmatchedMask("m");
      EXPECT_EQ(R.ExitCode(), C.Code);
      EXPECT_EQ(R.ItemCount(), static_cast<int>(C.Items.size()));
      EXPECT_EQ(R.CountWith(isOk), Ok);
      // Failed and skipped items must make up the rest, so no outcome is lost or counted twice.
      // For "kept by -n" that is 2 items less 1 success, leaving 1.
      EXPECT_EQ(R.CountWith(isFailed) + R.CountWith(isSkipped), static_cast<int>(C.Items.size()) - Ok);
      // Without keeping, the list stays empty while the counts and the code above still hold, so
      // neither may be derived from Items().
      EXPECT_EQ(R.Items().size(), Keep ? C.Items.size() : 0u);
    }
}

TEST(UnzipExitCodes, ArchiveWarningsRaiseTheCode) {
  // Data in front of the archive: a warning; missing directory entries:
  // unzip's 3, even when every item there was fine.
  TRunResult R;
  R.AddOk("a", "");
  R.AddWarning(uxWarning, "1000 extra bytes at beginning or within zipfile");
  // ExitCode() may be read between additions and reflects what has been added so far: 1 here, then
  // 3 after the worse warning.
  EXPECT_EQ(R.ExitCode(), 1);
  R.AddWarning(uxBadArchive, "2 missing");
  EXPECT_EQ(R.ExitCode(), 3);
  // The worse warning decides the code but does not displace the earlier one; both stay in the
  // list.
  EXPECT_EQ(R.Warnings().size(), 2u);
  // A warning does not hide the unsupported code; damage does.
  TRunResult U;
  U.AddWarning(uxWarning, "extra bytes");
  U.AddFailure("aes", "", fkUnsupported, "AES encryption (WinZip) is not supported", false);
  EXPECT_EQ(U.ExitCode(), 81);
  // The same result now goes from 81 to 3: the code of a bad archive outranks unsupported items,
  // where a plain warning did not.
  U.AddWarning(uxBadArchive, "missing");
  EXPECT_EQ(U.ExitCode(), 3);
}

TEST(UnzipExitCodes, FatalFailuresKeepTheirCode) {
  TRunResult R;
  // Alone, this failure would give 82, as in the table of item outcomes, so the 50 below can only
  // come from SetFatal.
  R.AddFailure("a", "", fkPassword, "wrong", false);
  R.SetFatal(uxWriteFailed, "cannot create folder");
  EXPECT_EQ(R.ExitCode(), 50); // not 82: the run did not go through
}

TEST(UnzipExitCodes, ExceptionKinds) {
  EXPECT_EQ(ClassifyItemFailure(EAbZipInvalidPassword()), fkPassword);
  EXPECT_EQ(ClassifyItemFailure(EAbZipBadCRC()), fkDamaged);
  EXPECT_EQ(ClassifyItemFailure(EAbInflateError("x")), fkDamaged);
  EXPECT_EQ(ClassifyItemFailure(EReadError()), fkDamaged);
  EXPECT_EQ(ClassifyItemFailure(EAbZipInvalidMethod()), fkUnsupported);
  EXPECT_EQ(ClassifyItemFailure(EAbZipVersion()), fkUnsupported);
  EXPECT_EQ(ClassifyItemFailure(EWriteError()), fkWrite);
  // With no system code to go by, a file that cannot be created counts as a write failure. The
  // pair form with code 0 further down agrees.
  EXPECT_EQ(ClassifyItemFailure(EFCreateError("f", "denied")), fkWrite);
  EXPECT_EQ(ClassifyItemFailure(EAbUserAbort()), fkAborted);
  EXPECT_EQ(ClassifyItemFailure(EConvertError("Invalid argument to date encode")), fkBadTime);
  // The second form takes an exception class and an error code instead of an exception object.
  // Both forms must sort the same error alike: a bad CRC is damage either way.
  EXPECT_EQ(ClassifyItemFailure(ecMorvane, AbZipBadCRC), fkDamaged);
  EXPECT_EQ(ClassifyItemFailure(ecMorvane, AbInvalidPassword), fkPassword);
  EXPECT_EQ(ClassifyItemFailure(ecFileCreateError, 0), fkWrite);
#ifndef _WIN32
  // Creating the output: the system's code tells the storage's refusal
  // from a path that cannot be made.
  for (int Code : {ENOSPC, EDQUOT, EROFS, EFBIG, EACCES}) {
    // One system code arrives in three shapes, and all three must give the same kind. Otherwise
    // the exit code would depend on which call happened to fail.
    EXPECT_EQ(ClassifyItemFailure(EFCreateError("f", "x", Code)), fkWrite) << Code;
    EXPECT_EQ(ClassifyItemFailure(EInOutError(Code, "x")), fkWrite) << Code;
    EXPECT_EQ(ClassifyItemFailure(ecInOutError, Code), fkWrite) << Code;
  }
  // These codes blame the name or what already stands at that path, not the storage. The
  // difference reaches the user: by the table of item outcomes, fkPath ends in 2 and fkWrite in
  // 50.
  for (int Code : {ENAMETOOLONG, ELOOP, ENOTDIR, EEXIST, EISDIR}) {
    EXPECT_EQ(ClassifyItemFailure(EFCreateError("f", "x", Code)), fkPath) << Code;
    EXPECT_EQ(ClassifyItemFailure(EInOutError(Code, "x")), fkPath) << Code;
    EXPECT_EQ(ClassifyItemFailure(ecInOutError, Code), fkPath) << Code;
  }
#endif
  // From here the error ends the whole run, so the result is an exit code and no longer a kind. An
  // archive that is missing or of an unhandled type gives 9.
  EXPECT_EQ(ExitCodeForFatal(EAbFileNotFound()), 9);
  EXPECT_EQ(ExitCodeForFatal(EAbUnhandledType()), 9);
  EXPECT_EQ(ExitCodeForFatal(EInOutError(13, "denied")), 50);
  EXPECT_EQ(ExitCodeForFatal(EReadError()), 2);
  // An overlap has a code of its own, 12, while the three item errors below are ordinary damage,
  // which leads to 2.
  EXPECT_EQ(ExitCodeForFatal(EAbZipOverlap()), 12);
  EXPECT_EQ(ClassifyItemFailure(EAbZipItemTooLong()), fkDamaged);
  EXPECT_EQ(ClassifyItemFailure(EAbZipItemOutOfPlace()), fkDamaged);
  EXPECT_EQ(ClassifyItemFailure(EAbZipItemSizeInvalid()), fkDamaged);
}

} // namespace
} // namespace ovk
