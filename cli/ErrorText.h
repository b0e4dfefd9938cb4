#pragma once

#include "playlist/RunObserver.h"

#include <string>

namespace corvane {

// The system's reason for Errno ("No space left on device"); empty for 0.
std::string CauseText(int Errno);

// An error of the run as a person at the terminal reads it: the run's own
// text first, unchanged (the window shows just that), then the file and
// the system's reason where the error knows them and the text does not
// say them already, as in "Stream write error: /m/a.m3u: No space left on
// device".
std::string ErrorText(const std::string& Message, const std::string& Path, int Errno);

// Why a file was left out, as a person reads it after "left out PATH: ".
std::string LeftOutText(const TFileLeftOut& LeftOut);

}  // namespace corvane
