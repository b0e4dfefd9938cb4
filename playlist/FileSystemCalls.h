#pragma once

namespace corvane {

// The two calls whose refusal decides how a file is put in place without
// replacing anything. Tests swap them to act as a file system that refuses
// rename flags (a network share) or hard links, without needing one.
// Both answer as the system calls do: 0, or -1 with errno set.
struct TFileSystemCalls {
  // renameat2(..., RENAME_NOREPLACE)
  int (*RenameNoReplace)(int FromFolder, const char* From, int ToFolder, const char* To);
  // linkat(..., 0)
  int (*Link)(int FromFolder, const char* From, int ToFolder, const char* To);
};

// The system's own calls.
const TFileSystemCalls& RealFileSystemCalls();

// The calls every atomic file uses from now on, process-wide; nullptr
// restores the real ones. For tests only: not to be changed while files
// are being committed on other threads.
void UseFileSystemCalls(const TFileSystemCalls* Calls);
const TFileSystemCalls& CurrentFileSystemCalls();

// Forgets which file systems were found to refuse rename flags or links,
// so a test starts from a clean slate.
void ForgetRefusingFileSystems();

}  // namespace corvane
