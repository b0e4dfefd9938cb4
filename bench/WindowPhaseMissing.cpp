// Stand-in used while the window library is not part of the build.
#include "bench/Phases.h"

bool WindowPhaseBuilt() { return false; }

TFigures RunWindowPhase(const TPhaseInput&) { return {}; }
