/*
 * Keeps the table of system calls behind one atomic pointer, which starts at the real calls; a
 * swap is process-wide and reaches callers the next time they fetch the table.
 */
#include "io/FileSystemCalls.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

int RealRenameNoReplace(int FromFolder, const char* From, int ToFolder, const char* To) {
  return ::renameat2(FromFolder, From, ToFolder, To, RENAME_NOREPLACE);
}

int RealLink(int FromFolder, const char* From, int ToFolder, const char* To) {
  return ::linkat(FromFolder, From, ToFolder, To, 0);
}

// Write is not named here, so it takes its default member initializer, ::write.
constexpr TFileSystemCalls Real{RealRenameNoReplace, RealLink};
std::atomic<const TFileSystemCalls*> Current{&Real};

}  // namespace

const TFileSystemCalls& RealFileSystemCalls() { return Real; }

void UseFileSystemCalls(const TFileSystemCalls* Calls) { Current = Calls ? Calls : &Real; }

const TFileSystemCalls& CurrentFileSystemCalls() { return *Current.load(); }

}  // namespace corvane
