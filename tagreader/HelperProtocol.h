#pragma once

#include "tags/TrackTag.h"

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// What the run and a tag reader helper say to each other over their socket
// (a SOCK_SEQPACKET pair: one message is one request or one answer).
//
// A request names up to MostFilesPerRequest files; their descriptors travel
// with it (SCM_RIGHTS), one each, in order, so the helper opens nothing.
// The helper answers each file with a message of its own as soon as it is
// read: the first file left unanswered when a helper dies is the one that
// killed it.

inline constexpr std::size_t MostFilesPerRequest = 32;
// A request's names together: with a path as long as a path can be, one
// file still goes alone.
inline constexpr std::size_t MostRequestBytes = 128 * 1024;

struct THelperFile {
  std::string Path;
  TTagDetail Detail = TTagDetail::Texts;
  struct stat Status {};
};

std::string EncodeRequest(const std::vector<THelperFile>& Files);
// Nothing when Bytes is no request.
std::optional<std::vector<THelperFile>> DecodeRequest(const std::string& Bytes);

// One file's answer: its outcome, or that the helper ran out of memory on it.
struct THelperAnswer {
  TTagOutcome Outcome;
  bool OutOfMemory = false;
};

std::string EncodeAnswer(const THelperAnswer& Answer);
std::optional<THelperAnswer> DecodeAnswer(const std::string& Bytes);

}  // namespace corvane
