#pragma once

#include "cli/JsonEvents.h"
#include "playlist/RunOptions.h"

#include <string>

namespace corvane {

// The line a person reads at the end of a run: counts in words, singular
// for one, and "interrupted" first when a stop signal (or a reader that
// went away) ended the run early. One line, without its line break.
std::string SummaryText(const TRunSummary& Summary, bool DryRun);

// What a run's options lack, as the terminal program says it: the window's
// text, with the folder or the options that mend it.
std::string OptionsProblemText(TOptionsProblem Problem, const TRunOptions& Options);

}  // namespace corvane
