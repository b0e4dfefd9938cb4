#include "tags/AlbumRules.h"

#include "base/AsciiCase.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

namespace corvane {

namespace {

bool IsWordByte(unsigned char C) { return (C >= '0' && C <= '9') || ((C | 0x20) >= 'a' && (C | 0x20) <= 'z') || C >= 0x80; }

// Word is given in lower case. Only letters fold: "[" folded as a letter would be "{".
bool StartsWithWordNoCase(std::string_view Text, std::size_t At, std::string_view Word) {
  if (Text.size() - At < Word.size()) return false;
  for (std::size_t I = 0; I < Word.size(); ++I) {
    const char C = Text[At + I];
    if (AsciiLower(C) != Word[I]) return false;
  }
  return true;
}

// The length of a disc's number or Roman numeral at At, ending a word; 0 when there is none.
// A numeral must stand apart from the word ("CDI" is no disc one).
std::size_t DiscNumberAt(std::string_view Text, std::size_t At, bool Apart) {
  std::size_t End = At;
  while (End < Text.size() && Text[End] >= '0' && Text[End] <= '9') ++End;
  if (End == At && Apart)
    while (End < Text.size() && std::string_view("IVXivx").find(Text[End]) != std::string_view::npos) ++End;
  if (End == At) return 0;
  if (End < Text.size() && IsWordByte(static_cast<unsigned char>(Text[End]))) return 0;
  return End - At;
}

// The value of the disc number or Roman numeral Length bytes long at At.
int DiscValueAt(std::string_view Text, std::size_t At, std::size_t Length) {
  const std::string_view Digits = Text.substr(At, Length);
  if (Digits[0] >= '0' && Digits[0] <= '9') {
    int Value = 0;
    for (const char C : Digits) Value = std::min(Value * 10 + (C - '0'), 1000000);
    return Value;
  }
  int Value = 0, Last = 0;
  for (auto C = Digits.rbegin(); C != Digits.rend(); ++C) {
    const char Upper = static_cast<char>(*C & ~0x20);
    const int Digit = Upper == 'I' ? 1 : Upper == 'V' ? 5 : 10;
    Value += Digit < Last ? -Digit : Digit;
    Last = std::max(Last, Digit);
  }
  return Value;
}

// Where Text names a disc: the disc word's start, the number's end and its
// value (see NamesItsDisc); the last such place.
struct TDiscMention {
  std::size_t Start = 0, End = 0;
  int Disc = 0;
};
std::optional<TDiscMention> LastDiscMention(std::string_view Text) {
  std::optional<TDiscMention> Last;
  for (std::size_t At = 0; At < Text.size(); ++At) {
    if (At > 0 && IsWordByte(static_cast<unsigned char>(Text[At - 1]))) continue;
    for (std::string_view Word : {"disc", "disk", "cd"}) {
      if (!StartsWithWordNoCase(Text, At, Word)) continue;
      std::size_t After = At + Word.size();
      while (After < Text.size() && std::string_view(" -_#.").find(Text[After]) != std::string_view::npos) ++After;
      if (After >= Text.size()) continue;
      if (const std::size_t Length = DiscNumberAt(Text, After, After > At + Word.size()); Length > 0)
        Last = TDiscMention{At, After + Length, DiscValueAt(Text, After, Length)};
    }
  }
  return Last;
}

// Album without the disc it names at its end ("Record (Disc 2)",
// "Record - CD2"), so that a set's discs in one folder are one album.
std::string WithoutDiscAtEnd(const std::string& Album) {
  const auto Mention = LastDiscMention(Album);
  if (!Mention) return Album;
  std::size_t End = Mention->End;
  if (End < Album.size() && (Album[End] == ')' || Album[End] == ']')) ++End;
  if (End != Album.size()) return Album;
  std::size_t Cut = Mention->Start;
  while (Cut > 0 && std::string_view(" -_([,").find(Album[Cut - 1]) != std::string_view::npos) --Cut;
  return Cut == 0 ? Album : Album.substr(0, Cut);
}

// Texts a person reads as one name give one key: letter case is folded in
// every script ("The Beatles" and "the beatles", "ÉTÉ" and "Été", "БЕЛЫЕ"
// and "белые"), and an accented letter counts the same whether the tagger
// wrote it as one character or as a letter and a combining mark. Bytes that
// are not UTF-8 fold their ASCII letters alone.
std::string Folded(std::string_view Text) {
  if (std::all_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; }))
    return AsciiLowered(std::string(Text));
  utf8proc_uint8_t* Mapped = nullptr;
  const utf8proc_ssize_t Length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(Text.data()), static_cast<utf8proc_ssize_t>(Text.size()),
                   &Mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> Owned(Mapped, &std::free);
  if (Length < 0) return AsciiLowered(std::string(Text));
  return std::string(reinterpret_cast<const char*>(Mapped), static_cast<std::size_t>(Length));
}

// The spelling most of Spellings use; the first of them on a tie.
std::string MostUsed(const std::vector<std::string>& Spellings) {
  std::map<std::string, std::size_t> Uses;
  for (const std::string& Text : Spellings) ++Uses[Text];
  const std::string* Best = &Spellings.front();
  for (const std::string& Text : Spellings)
    if (Uses[Text] > Uses[*Best]) Best = &Text;
  return *Best;
}

// The one text every file that names one agrees on, in any case, spelled
// as most of them spell it; none when no file names one or two disagree.
template <typename TField>
std::optional<std::string> Shared(const std::vector<const TTrackTag*>& Tags, TField Field) {
  std::vector<std::string> Spellings;
  std::string Key;
  for (const auto* Tag : Tags) {
    const std::string& Text = Tag->*Field;
    if (Text.empty()) continue;
    if (Spellings.empty()) Key = Folded(Text);
    else if (Text != Spellings.front() && Folded(Text) != Key) return std::nullopt;
    Spellings.push_back(Text);
  }
  if (Spellings.empty()) return std::nullopt;
  return MostUsed(Spellings);
}

bool AnyNames(const std::vector<const TTrackTag*>& Tags, std::string TTrackTag::*Field) {
  for (const auto* Tag : Tags)
    if (!(Tag->*Field).empty()) return true;
  return false;
}

// The disc the album's files are from, when the set has more than one.
std::optional<int> DiscOfASet(const std::vector<const TTrackTag*>& Tags) {
  std::set<int> Discs;
  bool SetOfSeveral = false;
  for (const auto* Tag : Tags) {
    if (Tag->Disc) Discs.insert(*Tag->Disc);
    if (Tag->DiscTotal && *Tag->DiscTotal > 1) SetOfSeveral = true;
  }
  if (Discs.size() != 1) return std::nullopt;
  const int Disc = *Discs.begin();
  if (Disc > 1) SetOfSeveral = true;
  return SetOfSeveral ? std::optional<int>(Disc) : std::nullopt;
}

// Whether the album's files leave the folder's name to say the disc: none
// names two discs or a set of one.
bool SaysNoSetAgainst(const std::vector<const TTrackTag*>& Tags) {
  std::set<int> Discs;
  for (const auto* Tag : Tags) {
    if (Tag->Disc) Discs.insert(*Tag->Disc);
    if (Tag->DiscTotal && *Tag->DiscTotal == 1) return false;
  }
  return Discs.size() <= 1;
}

// The year most of the album's files name (the earliest on a tie).
std::optional<int> MostNamedYear(const std::vector<const TTrackTag*>& Tags) {
  std::map<int, std::size_t> Uses;
  for (const auto* Tag : Tags)
    if (Tag->Year) ++Uses[*Tag->Year];
  std::optional<int> Best;
  for (const auto& [Year, Count] : Uses)
    if (!Best || Count > Uses[*Best]) Best = Year;
  return Best;
}

// The artist a track is credited to first: "Santana feat. Rob Thomas" is
// Santana's track, so an album with guests on some tracks is still his.
std::string LeadArtist(const std::string& Artist) {
  std::size_t Cut = Artist.size();
  for (std::string_view Mark : {" feat.", " feat ", " ft.", " ft ", " featuring ", " (feat", " [feat", " (ft", " [ft",
                                " (with ", " [with "}) {
    for (std::size_t At = 0; At + Mark.size() <= Artist.size(); ++At)
      if (StartsWithWordNoCase(Artist, At, Mark)) {
        Cut = std::min(Cut, At);
        break;
      }
  }
  return Artist.substr(0, Cut);
}

// The first of partners credited together: "Ana & Ben", "Ana x Ben",
// "Ana vs. Ben" are Ana's.
std::string LeadPartner(const std::string& Artist) {
  std::size_t Cut = Artist.size();
  for (std::string_view Mark : {" & ", " x ", " vs. ", " Vs. ", " VS. "}) Cut = std::min(Cut, Artist.find(Mark));
  return Artist.substr(0, Cut);
}

}  // namespace

bool NamesItsDisc(std::string_view Album) { return LastDiscMention(Album).has_value(); }

std::optional<int> DiscNamedIn(std::string_view FolderName) {
  const auto Mention = LastDiscMention(FolderName);
  // "Mix CD 2005" names a year, not a disc.
  if (!Mention || Mention->Disc < 1 || Mention->Disc > 99) return std::nullopt;
  return Mention->Disc;
}

std::optional<TAlbum> AlbumOf(const std::vector<TTrackTag>& Tags, std::string_view FolderName) {
  // Each album, in any case, with the spellings its files use.
  std::map<std::string, std::vector<std::string>> Albums;
  std::vector<std::string> Keys;  // each file's album, folded once
  std::size_t Naming = 0;
  const auto Gather = [&](bool WithoutDisc) {
    Albums.clear();
    Keys.clear();
    Naming = 0;
    for (const auto& Tag : Tags) {
      if (Tag.Album.empty()) {
        Keys.emplace_back();
        continue;
      }
      std::string Text = WithoutDisc ? WithoutDiscAtEnd(Tag.Album) : Tag.Album;
      Keys.push_back(Folded(Text));
      Albums[Keys.back()].push_back(std::move(Text));
      ++Naming;
    }
  };
  Gather(false);
  // Albums that differ only in the disc they name at their end are the
  // discs of one set, all in this folder.
  bool WholeSet = false;
  if (Albums.size() > 1) {
    Gather(true);
    WholeSet = Albums.size() == 1;
    if (!WholeSet) Gather(false);
  }
  // Most of the files that name an album agree on it, and they are at
  // least half the folder: a half-tagged album is still the album. So is
  // one that every file naming an album names, when two or more do,
  // however many files name none.
  const std::string* Key = nullptr;
  for (const auto& [Folding, Spellings] : Albums)
    if ((Spellings.size() * 2 > Naming && Spellings.size() * 2 >= Tags.size()) ||
        (Albums.size() == 1 && Naming >= 2))
      Key = &Folding;
  if (Key == nullptr) return std::nullopt;
  const std::string Album = MostUsed(Albums[*Key]);

  std::vector<const TTrackTag*> OfAlbum;
  for (std::size_t I = 0; I < Tags.size(); ++I)
    if (!Tags[I].Album.empty() && Keys[I] == *Key) OfAlbum.push_back(&Tags[I]);

  // The disc: the tags' when they name one of a set; else the folder's
  // name's ("CD2", "Disc 1 - Title"), which a person reads as the disc
  // when the tags name none, or a disc without a total (ffmpeg's disc=1).
  TAlbum Found;
  Found.Album = Album;
  Found.Disc = DiscOfASet(OfAlbum);
  if (!Found.Disc && !WholeSet && SaysNoSetAgainst(OfAlbum)) Found.Disc = DiscNamedIn(FolderName);
  Found.NamesItsDisc = NamesItsDisc(Album);
  Found.Year = MostNamedYear(OfAlbum);
  Found.TrackArtist = Shared(OfAlbum, &TTrackTag::Artist);

  std::optional<std::string> Artist = Shared(OfAlbum, &TTrackTag::AlbumArtist);
  if (!Artist) Artist = Shared(OfAlbum, &TTrackTag::Artist);
  // Guests left out, then partners: a duo's name is cut only when the
  // tracks share no whole artist ("Ana & Ben" on every track stays).
  for (const auto Lead : {&LeadArtist, &LeadPartner}) {
    if (Artist) break;
    std::vector<TTrackTag> Leads;
    for (const auto* Tag : OfAlbum) {
      Leads.emplace_back();
      Leads.back().Artist = Lead(LeadArtist(Tag->FirstOfArtists.value_or(Tag->Artist)));
    }
    std::vector<const TTrackTag*> LeadOf;
    for (const auto& Each : Leads) LeadOf.push_back(&Each);
    Artist = Shared(LeadOf, &TTrackTag::Artist);
  }
  if (!Artist && (AnyNames(OfAlbum, &TTrackTag::AlbumArtist) || AnyNames(OfAlbum, &TTrackTag::Artist)))
    Artist = std::string(VariousArtists);
  Found.Artist = std::move(Artist);
  return Found;
}

std::string AlbumNameOf(const TAlbum& Album) {
  std::string Name = Album.Album;
  if (Album.Disc && !Album.NamesItsDisc) Name += " (Disc " + std::to_string(*Album.Disc) + ")";
  return Album.Artist ? *Album.Artist + " - " + Name : Name;
}

std::optional<std::string> AlbumName(const std::vector<TTrackTag>& Tags, std::string_view FolderName) {
  const std::optional<TAlbum> Album = AlbumOf(Tags, FolderName);
  if (!Album) return std::nullopt;
  return AlbumNameOf(*Album);
}

std::string NameKey(std::string_view Name) { return Folded(Name); }

namespace {

// The one artist at least two of Tags name when none names another: album
// artists first, then artists.
std::optional<std::string> ArtistOfSingles(const std::vector<TTrackTag>& Tags) {
  std::vector<const TTrackTag*> All;
  for (const auto& Tag : Tags) All.push_back(&Tag);
  std::optional<std::string> Artist = Shared(All, &TTrackTag::AlbumArtist);
  const auto Naming = [&All](std::string TTrackTag::*Field) {
    return std::count_if(All.begin(), All.end(), [Field](const TTrackTag* Tag) { return !(Tag->*Field).empty(); });
  };
  if (!Artist || Naming(&TTrackTag::AlbumArtist) < 2) Artist = Shared(All, &TTrackTag::Artist);
  if (!Artist || Naming(&TTrackTag::Artist) < 2) return std::nullopt;
  return Artist;
}

}  // namespace

std::optional<std::string> NameOfSingles(const std::vector<TTrackTag>& Tags, std::string_view FolderName) {
  const std::optional<std::string> Artist = ArtistOfSingles(Tags);
  if (!Artist || FolderName.empty()) return std::nullopt;
  if (Folded(FolderName).find(Folded(*Artist)) != std::string::npos) return std::nullopt;
  return *Artist + " - " + std::string(FolderName);
}

TNameFields NameFieldsOf(const std::vector<TTrackTag>& Tags, std::string_view FolderName) {
  TNameFields Fields;
  Fields.Folder = std::string(FolderName);
  if (const std::optional<TAlbum> Album = AlbumOf(Tags, FolderName)) {
    Fields.Album = Album->Album;
    Fields.AlbumArtist = Album->Artist.value_or("");
    Fields.Artist = Album->TrackArtist.value_or(Fields.AlbumArtist);
    if (Album->Disc) Fields.Disc = std::to_string(*Album->Disc);
    if (Album->Year) Fields.Year = std::to_string(*Album->Year);
    return Fields;
  }
  // No album: the folder stands for it, and the artist of its singles for both artists.
  Fields.Album = Fields.Folder;
  Fields.AlbumArtist = Fields.Artist = ArtistOfSingles(Tags).value_or("");
  return Fields;
}

std::string FoldedText(std::string_view Text) { return Folded(Text); }

}  // namespace corvane
