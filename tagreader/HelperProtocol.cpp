/*
 * Turns batches of file requests and their answers into flat byte strings and back. Fields carry
 * no names or type marks, so each decoder must read exactly what its encoder wrote, in the same
 * order. The decoders share one cursor that remembers a failed read, and they check it at the end
 * together with the demand that no bytes are left over. Encoded answers are framed by length and
 * joined into one message, which is split again on decoding.
 */
#include "tagreader/HelperProtocol.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace corvane {

namespace {

// The four bytes go out in the machine's own order, so writer and reader must agree on it.
void PutNumber(std::string& To, std::uint32_t Number) { To.append(reinterpret_cast<const char*>(&Number), 4); }

// Length first, then the bytes: "abc" takes seven bytes, and an empty text four.
void PutText(std::string& To, const std::string& Text) {
  PutNumber(To, static_cast<std::uint32_t>(Text.size()));
  To += Text;
}

// Takes five bytes even when there is no number; the flag is what keeps a missing number apart
// from a zero.
void PutOptional(std::string& To, const std::optional<int>& Number) {
  To += Number ? '\1' : '\0';
  PutNumber(To, static_cast<std::uint32_t>(Number.value_or(0)));
}

// Reads what the Put functions wrote; any read past the end fails the whole decode.
class TReader {
public:
  explicit TReader(const std::string& Bytes) : FBytes(Bytes) {}
  bool Ok() const { return FOk; }
  bool AtEnd() const { return FAt == FBytes.size(); }

  // FAt never passes the end, so the subtraction cannot wrap, and a huge Length is refused before
  // anything is copied. After one failure every later read gives an empty string, too.
  std::string Raw(std::size_t Length) {
    if (!FOk || FBytes.size() - FAt < Length) {
      FOk = false;
      return {};
    }
    std::string Part = FBytes.substr(FAt, Length);
    FAt += Length;
    return Part;
  }
  // Gives 0 on failure, which is also a valid value, so callers must look at Ok() before they
  // trust a result.
  std::uint8_t Byte() {
    const std::string Part = Raw(1);
    return Part.empty() ? 0 : static_cast<std::uint8_t>(Part[0]);
  }
  std::uint32_t Number() {
    const std::string Part = Raw(4);
    std::uint32_t Value = 0;
    if (Part.size() == 4) std::memcpy(&Value, Part.data(), 4);
    return Value;
  }
  std::string Text() { return Raw(Number()); }
  std::optional<int> Optional() {
    const bool Has = Byte() != 0;
    const int Value = static_cast<int>(Number());
    return Has ? std::optional<int>(Value) : std::nullopt;
  }

private:
  // A reference, not a copy: the decoded string must outlive the reader.
  const std::string& FBytes;
  std::size_t FAt = 0;
  bool FOk = true;
};

enum : std::uint8_t { AnswerTag = 0, AnswerMiss = 1, AnswerOutOfMemory = 2 };

}  // namespace

std::string EncodeRequest(const std::vector<THelperFile>& Files) {
  std::string Bytes;
  PutNumber(Bytes, static_cast<std::uint32_t>(Files.size()));
  for (const THelperFile& File : Files) {
    Bytes += File.Detail == TTagDetail::WithDuration ? '\1' : '\0';
    // The status travels as its raw memory, so both ends must be built with the same layout of it.
    Bytes.append(reinterpret_cast<const char*>(&File.Status), sizeof File.Status);
    PutText(Bytes, File.Path);
  }
  return Bytes;
}

std::optional<std::vector<THelperFile>> DecodeRequest(const std::string& Bytes) {
  TReader In(Bytes);
  const std::uint32_t Count = In.Number();
  // Checked before the vector is sized, so that a garbled count cannot ask for a huge allocation.
  if (Count > MostFilesPerRequest) return std::nullopt;
  std::vector<THelperFile> Files(Count);
  for (THelperFile& File : Files) {
    File.Detail = In.Byte() != 0 ? TTagDetail::WithDuration : TTagDetail::Texts;
    const std::string Status = In.Raw(sizeof File.Status);
    if (Status.size() == sizeof File.Status) std::memcpy(&File.Status, Status.data(), sizeof File.Status);
    File.Path = In.Text();
  }
  if (!In.Ok() || !In.AtEnd()) return std::nullopt;
  return Files;
}

std::string EncodeAnswer(const THelperAnswer& Answer) {
  std::string Bytes;
  // Comes first because this flag overrides whatever Outcome holds; the answer is then a single
  // byte.
  if (Answer.OutOfMemory) {
    Bytes += static_cast<char>(AnswerOutOfMemory);
  } else if (const auto* Tag = std::get_if<TTrackTag>(&Answer.Outcome)) {
    Bytes += static_cast<char>(AnswerTag);
    for (const std::string* Text : {&Tag->Title, &Tag->Artist, &Tag->Album, &Tag->AlbumArtist}) PutText(Bytes, *Text);
    // The flag tells a missing first artist from an empty one; the text follows either way.
    Bytes += Tag->FirstOfArtists ? '\1' : '\0';
    PutText(Bytes, Tag->FirstOfArtists.value_or(std::string()));
    for (const std::optional<int>* Number :
         {&Tag->Track, &Tag->Disc, &Tag->DiscTotal, &Tag->DurationSeconds, &Tag->Side, &Tag->Year})
      PutOptional(Bytes, *Number);
  } else {
    const auto& Miss = std::get<TTagMiss>(Answer.Outcome);
    Bytes += static_cast<char>(AnswerMiss);
    Bytes += static_cast<char>(Miss.Kind);
    PutNumber(Bytes, static_cast<std::uint32_t>(Miss.Errno));
  }
  return Bytes;
}

std::optional<THelperAnswer> DecodeAnswer(const std::string& Bytes) {
  TReader In(Bytes);
  THelperAnswer Answer;
  // An empty string reads as 0 here and so takes the AnswerTag branch; the check at the end
  // refuses it.
  switch (In.Byte()) {
  case AnswerOutOfMemory:
    Answer.OutOfMemory = true;
    Answer.Outcome = TTagMiss{TTagMissKind::Unreadable, 0, TReaderFault::OutOfMemory};
    break;
  case AnswerTag: {
    TTrackTag Tag;
    for (std::string* Text : {&Tag.Title, &Tag.Artist, &Tag.Album, &Tag.AlbumArtist}) *Text = In.Text();
    const bool HasFirst = In.Byte() != 0;
    std::string First = In.Text();
    if (HasFirst) Tag.FirstOfArtists = std::move(First);
    for (std::optional<int>* Number : {&Tag.Track, &Tag.Disc, &Tag.DiscTotal, &Tag.DurationSeconds, &Tag.Side, &Tag.Year})
      *Number = In.Optional();
    Answer.Outcome = std::move(Tag);
    break;
  }
  case AnswerMiss: {
    const std::uint8_t Kind = In.Byte();
    // Keeps the cast within the enum's range; a kind added after StorageFailed would be refused
    // here.
    if (Kind > static_cast<std::uint8_t>(TTagMissKind::StorageFailed)) return std::nullopt;
    Answer.Outcome = TTagMiss{static_cast<TTagMissKind>(Kind), static_cast<int>(In.Number())};
    break;
  }
  default: return std::nullopt;
  }
  if (!In.Ok() || !In.AtEnd()) return std::nullopt;
  return Answer;
}

void AppendAnswer(std::string& Message, const std::string& Encoded) { PutText(Message, Encoded); }

std::optional<std::vector<THelperAnswer>> DecodeAnswers(const std::string& Bytes) {
  TReader In(Bytes);
  std::vector<THelperAnswer> Answers;
  while (In.Ok() && !In.AtEnd()) {
    // One bad answer discards the whole message, including those decoded before it.
    std::optional<THelperAnswer> Answer = DecodeAnswer(In.Text());
    if (!Answer || !In.Ok()) return std::nullopt;
    Answers.push_back(std::move(*Answer));
  }
  if (Answers.empty()) return std::nullopt;
  return Answers;
}

}  // namespace corvane
