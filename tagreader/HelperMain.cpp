// corvane-tag-reader: reads tags for a Corvane run, in a process of its own
// that can crash, hang or run out of memory without ending the run.
#include "tagreader/HelperServe.h"
#include "tags/TagLibReader.h"

int main(int Count, char** Arguments) {
  const corvane::TTagLibReader Reader;
  corvane::ServeTagReads(3, Reader, corvane::LimitsFromArguments(Count, Arguments));
}
