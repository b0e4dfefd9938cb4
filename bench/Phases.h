#pragma once

#include "bench/Tree.h"

#include <string>
#include <utility>
#include <vector>

// What one phase measured, as name/value pairs ("files", "seconds", ...).
// A phase runs in a process of its own and prints these on its standard
// output, one "name value" line each; the parent reads them back.
using TFigures = std::vector<std::pair<std::string, double>>;

// Where a phase walks and where it puts the central copies, as folder
// paths without a trailing "/".
struct TPhaseInput {
  std::string Root;
  std::string Central;
  int Workers = -1;  // read-ahead threads of the run; below 0 the run's default
  TTreeKind Tree = TTreeKind::Mp3;  // which files the loop lists
  std::string TodayArgs = {};  // more corvane-cli options for the today phases, space separated
};

// Whether a run replaces a folder's own playlist that is already there
// ("write even if playlist exists"). Central copies are replaced either way.
enum class TOwnPlaylists { Replace, Keep };

// What the plain loop does with each folder's files.
enum class TLoopWork {
  // Read each file's last 128 bytes (its ID3v1 block), write the playlists.
  LastBlocks,
  // Read each file's tag through the TagLib reader and write nothing: what
  // one TagLib read costs, beside a walk as plain as the loop's.
  TagLibReads,
  // Read one tag a folder (the last file's, the one the window's rules name
  // the playlist after) and write the playlists through the run's atomic
  // file, one after the other: the least a run must do that keeps every
  // playlist whole and writes them in folder order on one thread.
  AtomicWrites,
};

// Plain POSIX: list, sort, then each folder's files as Work says.
TFigures RunLoopPhase(const TPhaseInput& Input, TLoopWork Work);

// The real finder, tag reader and run, without a window or message pump;
// both destinations, named by tags.
TFigures RunFloorPhase(const TPhaseInput& Input, TOwnPlaylists Own);

// The core as the terminal program runs it by default: today's rules and
// the TagLib reader, both destinations, replacing what is there; Reader:
// further options of the command line (a reader's profile, mappings).
TFigures RunTodayPhase(const TPhaseInput& Input, const std::vector<std::string>& Reader = {});

// Every playlist under the root and the central folder read back as
// "corvane-cli --check" reads them (plain M3U, one stat an entry); a re-run
// after today, whose playlists it finds in place.
TFigures RunCheckPhase(const TPhaseInput& Input);

// The sync of the terminal program (--sync --every --central): a first
// sync, one over the tree it left, and one after the first file of every
// hundredth folder got a new change stamp.
enum class TSyncPhase { First, Unchanged, AfterAHundredthChanged };
TFigures RunSyncPhase(const TPhaseInput& Input, TSyncPhase Kind);

// The real window on whatever display the environment names.
TFigures RunWindowPhase(const TPhaseInput& Input);

// Peak resident set of this process in kilobytes. Read from VmHWM rather
// than getrusage: after fork and exec, ru_maxrss keeps the parent's peak
// when it was higher, which would blur the smallest phase.
double PeakRssKb();

// Seconds on a steady clock, for differences only.
double NowSeconds();

// CPU seconds this process has used, user and system. Less disturbed than
// wall time by other work on the machine, but blind to time spent waiting
// (for the disk, or for an X server that does the drawing).
double CpuSeconds();

// How often the calling thread has gone to sleep of its own accord: on a
// share, one for every request it waited for, plus every wait for another
// thread. An upper bound of its round trips.
double ThreadWaits();
