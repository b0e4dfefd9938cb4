/*
 * Builds an extended playlist's info line, blanking control bytes in the tag's texts before they
 * form the title.
 */
#include "playlist/ExtInf.h"

#include "playlist/PlaylistLayout.h"
#include "playlist/PlaylistLines.h"

namespace corvane {

namespace {

std::string OnOneLine(std::string Text) {
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and become
  // spaces.
  for (char& C : Text)
    if (static_cast<unsigned char>(C) < 0x20) C = ' ';
  return Text;
}

}  // namespace

std::string ExtInfLine(const std::string& FileName, const std::optional<TTrackTag>& Tag) {
  const int Seconds = Tag && Tag->DurationSeconds ? *Tag->DurationSeconds : -1;
  const std::string Title =
      Tag ? TrackTitle(FileName, OnOneLine(Tag->Artist), OnOneLine(Tag->Title)) : TrackTitle(FileName, "", "");
  return "#EXTINF:" + std::to_string(Seconds) + "," + Title;
}

}  // namespace corvane
