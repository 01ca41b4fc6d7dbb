// The outcome of one ovk-unzip run and its exit code (see run_result.h).
#include "cli/run_result.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/files.h"

namespace ovk {

namespace {

TFailureKind WriteFailureKind(int aOsCode) {
  return aOsCode == 0 || IsStorageWriteError(aOsCode) ? fkWrite : fkPath;
}

} // namespace

TFailureKind ClassifyItemFailure(const std::exception &E) {
  if (dynamic_cast<const EAbZipInvalidPassword *>(&E)) return fkPassword;
  if (dynamic_cast<const EAbZipInvalidMethod *>(&E) || dynamic_cast<const EAbZipVersion *>(&E)) return fkUnsupported;
  if (dynamic_cast<const EAbUserAbort *>(&E)) return fkAborted;
  // An item time that is no date (a DOS date of 0): the file was written
  // whole; only its time could not be set.
  if (dynamic_cast<const EConvertError *>(&E)) return fkBadTime;
  // Creating or writing the output: the storage refused it (the disk is
  // full, the file system read-only, no permission), or the path cannot be
  // made (a file or a link in the way, a name too long): the system's code
  // tells which; without one it counts as the storage's refusal.
  if (const auto *Create = dynamic_cast<const EFCreateError *>(&E)) return WriteFailureKind(Create->ErrorCode);
  if (const auto *Io = dynamic_cast<const EInOutError *>(&E)) return WriteFailureKind(Io->ErrorCode);
  if (dynamic_cast<const EWriteError *>(&E)) return fkWrite;
  // Everything else met while reading an item is damage: bad CRC, corrupt
  // compressed data, a local header that is not one, data that end early, a
  // missing part of a split set, a library decoder's complaint.
  return fkDamaged;
}

TFailureKind ClassifyItemFailure(TAbErrorClass aErrorClass, int32_t aErrorCode) {
  switch (aErrorClass) {
  case ecMorvane:
    switch (aErrorCode) {
    case AbInvalidPassword: return fkPassword;
    case AbUnknownCompressionMethod:
    case AbZipVersionNeeded: return fkUnsupported;
    case AbUserAbort: return fkAborted;
    default: return fkDamaged;
    }
  case ecInOutError: return WriteFailureKind(aErrorCode);
  case ecFileCreateError: return fkWrite;
  default: return fkDamaged;
  }
}

int ExitCodeForFatal(const std::exception &E) {
  if (dynamic_cast<const EAbFileNotFound *>(&E) || dynamic_cast<const EAbUnhandledType *>(&E) ||
      dynamic_cast<const EAbBadStream *>(&E) || dynamic_cast<const EFOpenError *>(&E))
    return uxNotFound;
  if (dynamic_cast<const EAbZipInvalid *>(&E)) return uxNotFound;
  if (dynamic_cast<const EAbZipOverlap *>(&E)) return uxRefused;
  if (dynamic_cast<const EFCreateError *>(&E) || dynamic_cast<const EWriteError *>(&E) ||
      dynamic_cast<const EInOutError *>(&E) || dynamic_cast<const EAbNoSuchDirectory *>(&E))
    return uxWriteFailed;
  if (dynamic_cast<const EAbUserAbort *>(&E)) return uxWarning;
  return uxDamaged;
}

void TRunResult::Count(const TItemResult &aItem) {
  ++FCounts[static_cast<int>(aItem.Status)];
  if (aItem.Status == isSkipped && aItem.Warn) FItemCode = std::max<int>(FItemCode, uxWarning);
  if (aItem.Status != isFailed) return;
  if (aItem.Kind != fkPassword) FAllFailuresPassword = false;
  switch (aItem.Kind) {
  case fkDamaged:
  case fkPath: FItemCode = std::max<int>(FItemCode, uxDamaged); break;
  case fkWrite: FItemCode = std::max<int>(FItemCode, uxWriteFailed); break;
  case fkUnsupported: FAnyUnsupported = true; break;
  case fkPassword:
  case fkBadTime:
  case fkAborted: FItemCode = std::max<int>(FItemCode, uxWarning); break;
  }
}

void TRunResult::AddOk(std::string aName, std::string aOutput) {
  TItemResult R;
  R.Status = isOk;
  Count(R);
  if (!FKeepItems) return;
  R.Name = std::move(aName);
  R.Output = std::move(aOutput);
  FItems.push_back(std::move(R));
}

void TRunResult::AddFailure(std::string aName, std::string aOutput, TFailureKind aKind, std::string aMessage,
                            bool aFileKept) {
  TItemResult R;
  R.Status = isFailed;
  R.Kind = aKind;
  Count(R);
  if (!FKeepItems) return;
  R.Name = std::move(aName);
  R.Output = std::move(aOutput);
  R.Message = std::move(aMessage);
  R.FileKept = aFileKept;
  FItems.push_back(std::move(R));
}

void TRunResult::AddSkipped(std::string aName, std::string aOutput, std::string aReason, bool aWarn) {
  TItemResult R;
  R.Status = isSkipped;
  R.Warn = aWarn;
  Count(R);
  if (!FKeepItems) return;
  R.Name = std::move(aName);
  R.Output = std::move(aOutput);
  R.Message = std::move(aReason);
  FItems.push_back(std::move(R));
}

void TRunResult::SetFatal(int aExitCode, std::string aMessage) {
  FFatalCode = aExitCode;
  FFatalMessage = std::move(aMessage);
}

void TRunResult::AddWarning(int aExitCode, std::string aMessage) {
  if (FKeepItems) FWarnings.push_back(std::move(aMessage));
  FWarningCode = std::max(FWarningCode, aExitCode);
}

int TRunResult::ExitCode() const {
  int Code = std::max({FFatalCode, FWarningCode, FItemCode});
  const bool AnyFailure = CountWith(isFailed) > 0;
  // As unzip: a method or encryption it cannot decode is its own code
  // unless something worse than a warning happened.
  if (FAnyUnsupported && Code <= uxWarning) Code = uxUnsupported;
  if (!FUnmatchedMasks.empty()) Code = std::max<int>(Code, uxNoMatch);
  if (AnyFailure && FAllFailuresPassword && CountWith(isOk) == 0 && FFatalCode == uxOk)
    Code = std::max<int>(Code, uxBadPassword);
  return Code;
}

} // namespace ovk
