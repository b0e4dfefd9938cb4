#include "tags/TagLibFields.h"

#include "tags/TagText.h"

#include <taglib/apetag.h>
#include <taglib/asftag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <array>
#include <charconv>
#include <tuple>

namespace corvane {

namespace {

// The property map's keys the run uses, in one order.
enum TKey : std::size_t {
  Title, Artist, Album, AlbumArtist, TrackNumber, DiscNumber, DiscTotal, TotalDiscs,
  // The album artist as other taggers spell it: ffmpeg's own name for it
  // (which it writes as is into APE tags) and a spaced form some players
  // write into Vorbis comments, APE tags and ID3v2 user texts.
  AlbumArtistSpelledApart,
  Date,
  // Stays last: its value is the number of keys above it and sizes the array.
  KeyCount
};
constexpr std::array<std::pair<const char*, TKey>, 11> KeyNames = {{{"TITLE", Title},
                                                                     {"ARTIST", Artist},
                                                                     {"ALBUM", Album},
                                                                     {"ALBUMARTIST", AlbumArtist},
                                                                     {"TRACKNUMBER", TrackNumber},
                                                                     {"DISCNUMBER", DiscNumber},
                                                                     {"DISCTOTAL", DiscTotal},
                                                                     {"TOTALDISCS", TotalDiscs},
                                                                     {"ALBUM ARTIST", AlbumArtistSpelledApart},
                                                                     {"ALBUM_ARTIST", AlbumArtistSpelledApart},
                                                                     {"DATE", Date}}};
using TKeyValues = std::array<TagLib::StringList, KeyCount>;

// Name in capitals, as Vorbis comments, APE tags and user texts compare keys.
std::optional<TKey> KeyNamed(const TagLib::String& Name) {
  for (const auto& [KeyName, Key] : KeyNames)
    if (Name == KeyName) return Key;
  return std::nullopt;
}

// ---- Texts and numbers ----

std::string Trimmed(std::string Text) {
  // The cast matters where char is signed: without it the bytes of a UTF-8 character from 0x80 up
  // would be negative, compare below 0x20 and be trimmed away.
  const auto IsSpace = [](char C) { return static_cast<unsigned char>(C) <= 0x20 || C == 0x7F; };
  std::size_t Begin = 0, End = Text.size();
  while (Begin < End && IsSpace(Text[Begin])) ++Begin;
  while (End > Begin && IsSpace(Text[End - 1])) --End;
  return Text.substr(Begin, End - Begin);
}

// Values that are empty once trimmed leave no stray separator: "Santana ", "" and "Rob Thomas"
// give "Santana, Rob Thomas". No values at all give an empty text, which the rest of the code
// takes as absent.
std::string Joined(const TagLib::StringList& Values) {
  std::string Out;
  for (const auto& Value : Values) {
    std::string Text = Trimmed(Value.to8Bit(true));
    if (Text.empty()) continue;
    if (!Out.empty()) Out += ", ";
    Out += Text;
  }
  return Out;
}

std::optional<int> Positive(std::string_view Text) {
  int Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // Parsing stops at the first byte that is no digit and what follows is ignored, so "1, 2" from
  // two joined values counts as 1. Zero, negative numbers, overflow and texts that don't start
  // with a number give none.
  if (Error != std::errc() || End == Text.data() || Value < 1) return std::nullopt;
  return Value;
}

// "n", "n/m" or "/m": the number and the total.
std::pair<std::optional<int>, std::optional<int>> NumberAndTotal(const std::string& Text) {
  // Without a slash the search gives npos, and the substr below then takes the whole text as the
  // number. With "/3" the number part is empty and gives none, while the total is still 3.
  const auto Slash = Text.find('/');
  const std::string Number = Trimmed(Text.substr(0, Slash));
  const std::string Total = Slash == std::string::npos ? std::string() : Trimmed(Text.substr(Slash + 1));
  return {Positive(Number), Positive(Total)};
}

// A track's number: "n", "n/m", a hidden track's "0", or a vinyl side's
// letter before the number ("A1", "b 3"), which gives the side.
std::pair<std::optional<int>, std::optional<int>> TrackAndSide(const std::string& Whole) {
  std::string Text = Trimmed(Whole.substr(0, Whole.find('/')));
  std::optional<int> Side;
  if (Text.size() >= 2 && ((Text[0] | 0x20) >= 'a' && (Text[0] | 0x20) <= 'z')) {
    Side = (Text[0] | 0x20) - 'a' + 1;
    Text = Trimmed(Text.substr(1));
    if (Text.empty() || Text[0] < '0' || Text[0] > '9') return {};
  }
  // The number runs as far as its digits do ("3 of 12" is 3), as before a side was read.
  int Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error != std::errc() || End == Text.data() || Value < 0) return {};
  if (Value > 0) return {Value, Side};
  // Zero: the hidden track before the first or after the last.
  return {Side ? std::nullopt : std::optional<int>(0), std::nullopt};
}

// The year a date starts with: "1999", "1999-05-01", "1999/05".
std::optional<int> YearOf(const std::string& Date) {
  if (Date.size() < 4 || Date.substr(0, 4).find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  if (Date.size() > 4 && Date[4] >= '0' && Date[4] <= '9') return std::nullopt;
  return Positive(Date.substr(0, 4));
}

// The first of Values when more than one holds a text.
std::optional<std::string> FirstOfSeveral(const TagLib::StringList& Values) {
  std::optional<std::string> First;
  for (const auto& Value : Values) {
    std::string Text = Trimmed(Value.to8Bit(true));
    if (Text.empty()) continue;
    // Reaching a second text proves there are several. A lone value falls through to none, since
    // the joined artist already says the same.
    if (First) return First;
    First = std::move(Text);
  }
  return std::nullopt;
}

TTagFields FromValues(const TKeyValues& Values) {
  TTagFields Fields;
  Fields.Title = Joined(Values[Title]);
  Fields.Artist = Joined(Values[Artist]);
  Fields.FirstOfArtists = FirstOfSeveral(Values[Artist]);
  Fields.Album = Joined(Values[Album]);
  Fields.AlbumArtist = Joined(Values[AlbumArtist]);
  if (Fields.AlbumArtist.empty()) Fields.AlbumArtist = Joined(Values[AlbumArtistSpelledApart]);
  std::tie(Fields.Track, Fields.Side) = TrackAndSide(Joined(Values[TrackNumber]));
  std::tie(Fields.Disc, Fields.DiscTotal) = NumberAndTotal(Joined(Values[DiscNumber]));
  if (!Values[Date].isEmpty()) Fields.Year = YearOf(Trimmed(Values[Date].front().to8Bit(true)));
  for (const TKey Key : {DiscTotal, TotalDiscs})
    if (!Fields.DiscTotal) Fields.DiscTotal = Positive(Joined(Values[Key]));
  return Fields;
}

// ---- Straight from each tag type ----

// Text frames give their values under the key of their frame ID, user text
// frames (TXXX) under their description in capitals, in the frames' order;
// frames read from ID3v2.2 and 2.3 tags already carry 2.4 IDs.
TKeyValues Id3v2Values(const TagLib::ID3v2::Tag& Tag) {
  static constexpr std::array<std::pair<const char*, TKey>, 7> FrameKeys = {{{"TIT2", Title},
                                                                              {"TPE1", Artist},
                                                                              {"TALB", Album},
                                                                              {"TPE2", AlbumArtist},
                                                                              {"TRCK", TrackNumber},
                                                                              {"TPOS", DiscNumber},
                                                                              {"TDRC", Date}}};
  TKeyValues Values;
  for (const auto* Frame : Tag.frameList()) {
    const TagLib::ByteVector& Id = Frame->frameID();
    if (Id.size() != 4 || Id[0] != 'T') continue;
    if (Id == "TXXX") {
      const auto* User = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(Frame);
      if (User == nullptr) continue;
      if (const auto Key = KeyNamed(User->description().upper())) {
        const TagLib::StringList Fields = User->fieldList();  // the description, then the values
        for (auto Value = Fields.begin(); Value != Fields.end(); ++Value)
          if (Value != Fields.begin()) Values[*Key].append(*Value);
      }
      continue;
    }
    for (const auto& [FrameId, Key] : FrameKeys)
      if (Id == FrameId) {
        if (const auto* Text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(Frame))
          Values[Key].append(Text->fieldList());
        break;
      }
  }
  return Values;
}

TKeyValues XiphValues(const TagLib::Ogg::XiphComment& Tag) {
  TKeyValues Values;
  for (const auto& [Name, Texts] : Tag.fieldListMap())
    if (const auto Key = KeyNamed(Name)) Values[*Key] = Texts;
  return Values;
}

// Track and disc pairs become "n" or "n/m", as in the property map.
TKeyValues Mp4Values(const TagLib::MP4::Tag& Tag) {
  static const std::array<std::pair<TagLib::String, TKey>, 7> ItemKeys = {{{"\251nam", Title},
                                                                             {"\251ART", Artist},
                                                                             {"\251alb", Album},
                                                                             {"aART", AlbumArtist},
                                                                             {"trkn", TrackNumber},
                                                                             {"disk", DiscNumber},
                                                                             {"\251day", Date}}};
  TKeyValues Values;
  for (const auto& [Name, Item] : Tag.itemMap())
    for (const auto& [ItemName, Key] : ItemKeys) {
      if (Name != ItemName) continue;
      if (Key == TrackNumber || Key == DiscNumber) {
        const auto Pair = Item.toIntPair();
        TagLib::String Text = TagLib::String::number(Pair.first);
        if (Pair.second != 0) Text += "/" + TagLib::String::number(Pair.second);
        Values[Key] = TagLib::StringList(Text);
      } else {
        Values[Key] = Item.toStringList();
      }
      break;
    }
  return Values;
}

}  // namespace

void TTagFields::MergeFrom(const TTagFields& Other) {
  if (Artist.empty()) FirstOfArtists = Other.FirstOfArtists;
  for (auto Field : {&TTagFields::Title, &TTagFields::Artist, &TTagFields::Album, &TTagFields::AlbumArtist})
    if ((this->*Field).empty()) this->*Field = Other.*Field;
  if (!Track) {
    Track = Other.Track;
    Side = Other.Side;
  }
  for (auto Field : {&TTagFields::Disc, &TTagFields::DiscTotal, &TTagFields::Year})
    if (!(this->*Field)) this->*Field = Other.*Field;
}

// Also serves the APE and ASF tags below. Properties whose names KeyNamed doesn't know are
// dropped.
TTagFields FieldsOfProperties(const TagLib::PropertyMap& Properties) {
  TKeyValues Values;
  for (const auto& [Name, Texts] : Properties)
    if (const auto Key = KeyNamed(Name)) Values[*Key] = Texts;
  return FromValues(Values);
}

// TagLib 1.x gives each tag type its own properties() without making it
// virtual, so the call must name the type.
TTagFields FieldsOfTag(const TagLib::Tag& Tag) {
  if (const auto* Id3v2 = dynamic_cast<const TagLib::ID3v2::Tag*>(&Tag)) return FromValues(Id3v2Values(*Id3v2));
  if (const auto* Xiph = dynamic_cast<const TagLib::Ogg::XiphComment*>(&Tag)) return FromValues(XiphValues(*Xiph));
  if (const auto* Mp4 = dynamic_cast<const TagLib::MP4::Tag*>(&Tag)) return FromValues(Mp4Values(*Mp4));
  if (const auto* Ape = dynamic_cast<const TagLib::APE::Tag*>(&Tag)) return FieldsOfProperties(Ape->properties());
  if (const auto* Asf = dynamic_cast<const TagLib::ASF::Tag*>(&Tag)) return FieldsOfProperties(Asf->properties());
  // RIFF INFO and anything else: the texts every tag type has.
  TKeyValues Values;
  Values[Title] = TagLib::StringList(Tag.title());
  Values[Artist] = TagLib::StringList(Tag.artist());
  Values[Album] = TagLib::StringList(Tag.album());
  TTagFields Fields = FromValues(Values);
  if (Tag.track() > 0 && Tag.track() <= 0x7FFFFFFFu) Fields.Track = static_cast<int>(Tag.track());
  if (Tag.year() > 0 && Tag.year() <= 9999) Fields.Year = static_cast<int>(Tag.year());
  return Fields;
}

TTagFields FieldsOfId3v1(const TId3v1Block& Block, std::optional<int> Track) {
  const TId3v1Fields Parsed = ParseId3v1Block(Block);
  TTagFields Fields;
  Fields.Title = Trimmed(TagFieldText(Parsed.SongName));
  Fields.Artist = Trimmed(TagFieldText(Parsed.Artist));
  Fields.Album = Trimmed(TagFieldText(Parsed.Album));
  Fields.Track = Track;
  Fields.Year = YearOf(Parsed.Year);
  return Fields;
}

}  // namespace corvane
