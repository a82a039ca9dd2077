#pragma once
// The command's exit status, as its usage text and manual page list them.
namespace cli {

constexpr int kCommitted = 0, kFailed = 1, kUsage = 2, kStopped = 3, kCleanupFailed = 4, kInterrupted = 130;
constexpr int kCommitUnknown = 5;

}  // namespace cli
