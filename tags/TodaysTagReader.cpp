#include "tags/TodaysTagReader.h"

#include "tagreader/HelperTagReader.h"

namespace corvane {

// TagLib parses in helper processes: no file, however damaged or hostile,
// can crash, stall or exhaust the run.
std::unique_ptr<TTagReader> MakeTodaysTagReader() {
  return THelperTagReader::OnProcessPool(THelperOptions{TagReaderProgram()});
}

}  // namespace corvane
