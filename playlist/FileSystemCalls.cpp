/*
 * Sends the no-replace rename and the hard link through one process-wide table pointer, which
 * starts at the system's own calls.
 */
#include "playlist/FileSystemCalls.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int RealRenameNoReplace(int FromFolder, const char* From, int ToFolder, const char* To) {
  return ::renameat2(FromFolder, From, ToFolder, To, RENAME_NOREPLACE);
}

// With flags 0 a symbolic link is itself linked, not its target; an existing To fails with EEXIST.
int RealLink(int FromFolder, const char* From, int ToFolder, const char* To) {
  return ::linkat(FromFolder, From, ToFolder, To, 0);
}

constexpr corvane::TFileSystemCalls Real{RealRenameNoReplace, RealLink};
std::atomic<const corvane::TFileSystemCalls*> Current{&Real};

}  // namespace

const corvane::TFileSystemCalls& corvane::RealFileSystemCalls() { return Real; }

// Only the pointer is stored, so Calls must outlive its use.
void corvane::UseFileSystemCalls(const TFileSystemCalls* Calls) { Current = Calls ? Calls : &Real; }

const corvane::TFileSystemCalls& corvane::CurrentFileSystemCalls() { return *Current.load(); }
