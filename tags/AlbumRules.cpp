#include "tags/AlbumRules.h"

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
    if ((C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C) != Word[I]) return false;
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

std::string AsciiLowered(std::string Text) {
  for (char& C : Text)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Text;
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

}  // namespace

bool NamesItsDisc(std::string_view Album) {
  for (std::size_t At = 0; At < Album.size(); ++At) {
    if (At > 0 && IsWordByte(static_cast<unsigned char>(Album[At - 1]))) continue;
    for (std::string_view Word : {"disc", "disk", "cd"}) {
      if (!StartsWithWordNoCase(Album, At, Word)) continue;
      std::size_t After = At + Word.size();
      while (After < Album.size() && std::string_view(" -_#.").find(Album[After]) != std::string_view::npos) ++After;
      if (After < Album.size() && DiscNumberAt(Album, After, After > At + Word.size()) > 0) return true;
    }
  }
  return false;
}

std::optional<std::string> AlbumName(const std::vector<TTrackTag>& Tags) {
  // Each album, in any case, with the spellings its files use.
  std::map<std::string, std::vector<std::string>> Albums;
  std::vector<std::string> Keys;  // each file's album, folded once
  std::size_t Naming = 0;
  for (const auto& Tag : Tags) {
    Keys.push_back(Tag.Album.empty() ? std::string() : Folded(Tag.Album));
    if (Tag.Album.empty()) continue;
    Albums[Keys.back()].push_back(Tag.Album);
    ++Naming;
  }
  // Most of the files that name an album agree on it, and they are at
  // least half the folder: a half-tagged album is still the album.
  const std::string* Key = nullptr;
  for (const auto& [Folding, Spellings] : Albums)
    if (Spellings.size() * 2 > Naming && Spellings.size() * 2 >= Tags.size()) Key = &Folding;
  if (Key == nullptr) return std::nullopt;
  const std::string Album = MostUsed(Albums[*Key]);

  std::vector<const TTrackTag*> OfAlbum;
  for (std::size_t I = 0; I < Tags.size(); ++I)
    if (!Tags[I].Album.empty() && Keys[I] == *Key) OfAlbum.push_back(&Tags[I]);

  std::string Name = Album;
  if (const auto Disc = DiscOfASet(OfAlbum); Disc && !NamesItsDisc(Album))
    Name += " (Disc " + std::to_string(*Disc) + ")";

  std::optional<std::string> Artist = Shared(OfAlbum, &TTrackTag::AlbumArtist);
  if (!Artist) Artist = Shared(OfAlbum, &TTrackTag::Artist);
  if (!Artist) {
    std::vector<TTrackTag> Leads;
    for (const auto* Tag : OfAlbum) {
      Leads.emplace_back();
      Leads.back().Artist = LeadArtist(Tag->FirstOfArtists.value_or(Tag->Artist));
    }
    std::vector<const TTrackTag*> LeadOf;
    for (const auto& Lead : Leads) LeadOf.push_back(&Lead);
    Artist = Shared(LeadOf, &TTrackTag::Artist);
  }
  if (!Artist && (AnyNames(OfAlbum, &TTrackTag::AlbumArtist) || AnyNames(OfAlbum, &TTrackTag::Artist)))
    Artist = std::string(VariousArtists);
  return Artist ? *Artist + " - " + Name : Name;
}

}  // namespace corvane
