#include "tags/TodaysTagReader.h"

#include "tags/TagLibReader.h"

namespace corvane {

std::unique_ptr<TTagReader> MakeTodaysTagReader() { return std::make_unique<TTagLibReader>(); }

}  // namespace corvane
