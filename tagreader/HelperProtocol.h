#pragma once

#include "tags/TrackTag.h"

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// What the run and a tag reader helper say to each other over their socket
// (a SOCK_SEQPACKET pair: one message is one request or one answer).
//
// A request names up to MostFilesPerRequest files; their descriptors travel
// with it (SCM_RIGHTS), one each, in order, so the helper opens nothing.
// The helper answers them all in one message (or a few, when the texts are
// long), since each message wakes the run's thread. Before each file it
// stores the file's place in the request, counted from 1, in a page it
// shares with the run (THelperProgress): when a helper dies, that says
// which file killed it.

// The descriptors a helper starts with.
inline constexpr int HelperSocketFd = 3;
inline constexpr int HelperProgressFd = 4;
using THelperProgress = std::atomic<std::uint32_t>;
// An answers message is never longer; a helper whose answers would be (a
// text of megabytes) fails its send and ends.
inline constexpr std::size_t MostAnswerBytes = 256 * 1024;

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
// Appends an encoded answer to an answers message.
void AppendAnswer(std::string& Message, const std::string& Encoded);
// The answers of one message, in order; none when Bytes is no such message.
std::optional<std::vector<THelperAnswer>> DecodeAnswers(const std::string& Bytes);

}  // namespace corvane
