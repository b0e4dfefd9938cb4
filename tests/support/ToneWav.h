#pragma once

#include <string>

// A quarter second of a 440 Hz tone as 16-bit mono WAV, for an encoder to
// turn into real MPEG audio.
std::string ToneWav();
