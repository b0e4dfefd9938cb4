/*
 * Keeps a random tree of tagged tracks below m/ and playlists beside them or in c/, and changes it
 * one random step at a time, each step returning a line that tells what it did. FPersons maps the
 * path of each playlist a person wrote or edited to its bytes, and every step that moves, deletes
 * or edits such a file must update it, as PersonsTouched compares it with the disk. CleanCopyInto
 * makes a second tree with only those playlists in it, and PlaylistsOf and PlaylistDifference
 * compare the playlists of two trees.
 */
#include "RandomCollection.h"

#include "AudioFixtures.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

TRandomCollection::TRandomCollection(unsigned Seed) : FRandom(Seed) {
  FTree.MakeFolder("m");
  FTree.MakeFolder("c");
  for (int Album = 0; Album < 6; ++Album) AddAlbum();
}

// From 0 to Below - 1, so Pick(3) gives 0, 1 or 2. Below must be at least 1.
int TRandomCollection::Pick(int Below) { return std::uniform_int_distribution<int>(0, Below - 1)(FRandom); }

// Folders below m/ that hold a track, relative to the root.
std::vector<std::string> TRandomCollection::Albums() const {
  std::vector<std::string> Found;
  for (const auto& Entry : fs::recursive_directory_iterator(FTree.Path("m")))
    if (Entry.is_directory())
      for (const auto& File : fs::directory_iterator(Entry.path()))
        if (File.path().extension() == ".mp3") {
          Found.push_back(Entry.path().string().substr(FTree.Root().size()));
          break;
        }
  // Directory iteration has no fixed order. Without sorting, the same seed could pick another
  // folder on another run.
  std::sort(Found.begin(), Found.end());
  return Found;
}

std::vector<std::string> TRandomCollection::Tracks(const std::string& Folder) const {
  std::vector<std::string> Found;
  for (const std::string& Name : FTree.List(Folder))
    if (Name.ends_with(".mp3")) Found.push_back(Folder + "/" + Name);
  return Found;
}

std::vector<std::string> TRandomCollection::Ours() const {
  std::vector<std::string> Found;
  // Any playlist without a record in FPersons counts as the program's own.
  for (const std::string& Path : FTree.FindAll(".m3u"))
    if (!FPersons.contains(Path)) Found.push_back(Path);
  return Found;
}

// A small pool of names, so that albums of one name meet in the central folder.
std::string TRandomCollection::Artist() { return PickOf<std::string>({"Band", "Other", "Third"}); }
std::string TRandomCollection::AlbumName() { return PickOf<std::string>({"One", "Two", "Live", "Best Of"}); }

void TRandomCollection::WriteTrack(const std::string& Path, const std::string& Artist, const std::string& Album,
                                   int Number) {
  // Bare audio of one to three seconds is written first even when the track exists, so a retagged
  // track carries nothing over from its earlier tag.
  FTree.WriteFile(Path, fixture::MpegAudio(1 + Pick(3)));
  // Now and then a file with no tag: its folder names the playlist.
  if (Artist.empty()) return;
  TFixtureTexts Texts;
  Texts.Artist = Artist;
  Texts.Album = Album;
  Texts.Title = "Track " + std::to_string(Number) + (Chance(2) ? "" : " (mix)");
  Texts.TrackNumber = std::to_string(Number);
  TagAudioFile(FTree.Path(Path), TFixtureTag::Id3v24, Texts);
}

std::string TRandomCollection::AddAlbum() {
  // FNext goes up with each use, so no two albums share a folder even when the artist and album
  // number repeat.
  const std::string Folder = "m/" + Artist() + " " + std::to_string(FNext++) + "/Album " + std::to_string(Pick(3));
  // Drawn once for the whole album, so its tracks agree. An empty artist leaves all of them
  // without a tag.
  const std::string A = Chance(6) ? "" : Artist(), B = AlbumName();
  for (int Track = 1 + Pick(3); Track > 0; --Track)
    WriteTrack(Folder + "/" + std::to_string(10 + Track) + ".mp3", A, B, Track);
  return "album added " + Folder;
}

// A folder and all in it moved to To; the record of a person's playlists follows.
void TRandomCollection::MoveFolder(const std::string& From, const std::string& To) {
  // A rename does not create missing parent folders.
  fs::create_directories(fs::path(FTree.Path(To)).parent_path());
  fs::rename(FTree.Path(From), FTree.Path(To));
  std::map<std::string, std::string> Moved;
  // The slash keeps "m/Band 1" from matching "m/Band 10/mine.m3u". Moving "m/Band 1" to "m/Band 2"
  // turns "m/Band 1/mine.m3u" into "m/Band 2/mine.m3u". A new map is needed because the keys of a
  // map cannot be changed in place.
  for (auto& [Path, Bytes] : FPersons) Moved[Path.starts_with(From + "/") ? To + Path.substr(From.size()) : Path] = Bytes;
  FPersons = std::move(Moved);
}

std::string TRandomCollection::Change() {
  const std::vector<std::string> All = Albums();
  // Removals are as likely as additions, so a collection that has run low is filled up before
  // anything else is tried.
  if (All.size() < 3) return AddAlbum();
  const std::string Folder = PickOf(All);
  // Not empty, since Albums lists only folders that hold a track. The cases below rely on that
  // when they pick from it or take its front.
  const std::vector<std::string> InIt = Tracks(Folder);
  switch (Pick(14)) {
    case 0: return AddAlbum();
    case 1:
      WriteTrack(Folder + "/" + std::to_string(20 + FNext++) + ".mp3", Artist(), AlbumName(), 1 + Pick(9));
      return "track added to " + Folder;
    case 2:
      FTree.Remove(PickOf(InIt));
      return "track removed from " + Folder;
    case 3: {
      const std::string& Track = PickOf(InIt);
      WriteTrack(Track, Artist(), AlbumName(), 1 + Pick(9));
      return "track retagged " + Track;
    }
    case 4: {
      const std::string A = Artist(), B = AlbumName();
      int Number = 1;
      for (const std::string& Track : InIt) WriteTrack(Track, A, B, Number++);
      return "album renamed in its tags " + Folder;
    }
    case 5: {
      // Keeps the parent: "m/Band 3/Album 1" becomes "m/Band 3/Renamed 9".
      const std::string To = Folder.substr(0, Folder.rfind('/') + 1) + "Renamed " + std::to_string(FNext++);
      MoveFolder(Folder, To);
      return "folder renamed " + Folder + " to " + To;
    }
    case 6: {
      const std::string To = PickOf(All) + "/Moved " + std::to_string(FNext++);
      // The target may be the folder itself or one below it, and a folder cannot be moved into
      // itself.
      if (To.starts_with(Folder + "/")) return "nothing";
      MoveFolder(Folder, To);
      return "folder moved " + Folder + " to " + To;
    }
    case 7:
      fs::remove_all(FTree.Path(Folder));
      // The records go with the files, or PersonsTouched would report playlists that this step
      // deleted.
      std::erase_if(FPersons, [&](const auto& Entry) { return Entry.first.starts_with(Folder + "/"); });
      return "folder deleted " + Folder;
    case 8:
      for (const std::string& Track : InIt) FTree.Remove(Track);
      // The folder stays, with a file that is not audio, and so do any playlists in it.
      FTree.WriteFile(Folder + "/cover.jpg", "jpeg");
      return "audio removed from " + Folder;
    case 9: {
      const std::string Path = Chance(3) ? "c/Favourites " + std::to_string(FNext++) + ".m3u" : Folder + "/mine.m3u";
      // A folder has room for one mine.m3u, and an existing one must not be overwritten. The
      // Favourites names are new each time.
      if (FTree.Exists(Path)) return "nothing";
      FTree.WriteFile(Path, "# mine\n" + InIt.front() + "\n");
      FPersons[Path] = FTree.ReadFile(Path);
      return "a person's playlist added " + Path;
    }
    case 10: {
      const std::vector<std::string> Mine = Ours();
      if (Mine.empty()) return "nothing";
      const std::string& Path = PickOf(Mine);
      FTree.WriteFile(Path, FTree.ReadFile(Path) + "# my own addition\n");
      // Once edited, the playlist belongs to the person: Ours no longer lists it, and
      // PersonsTouched expects these bytes from now on.
      FPersons[Path] = FTree.ReadFile(Path);
      return "a person edited " + Path;
    }
    case 11: {
      if (FPersons.empty()) return "nothing";
      std::vector<std::string> Theirs;
      for (const auto& [Path, Bytes] : FPersons) Theirs.push_back(Path);
      const std::string Path = PickOf(Theirs);
      FTree.Remove(Path);
      FPersons.erase(Path);
      return "a person's playlist removed " + Path;
    }
    case 12: {
      // Left out, or let back in: the whole folder, or the tracks a pattern covers.
      for (const char* Name : {"/.nomedia", "/.ignore"})
        if (FTree.Exists(Folder + Name)) {
          FTree.Remove(Folder + Name);
          return "let back in " + Folder;
        }
      // The pattern covers the names AddAlbum gives, 11.mp3 to 13.mp3, but not a track added later
      // as 25.mp3, so a folder can be left out in part.
      if (Chance(2)) FTree.WriteFile(Folder + "/.nomedia");
      else FTree.WriteFile(Folder + "/.ignore", "1*.mp3\n");
      return "left out " + Folder;
    }
    default: {
      const std::string& Track = PickOf(InIt);
      // The new number avoids a clash with a track already there, even when the target is the same
      // folder.
      const std::string To = PickOf(All) + "/" + std::to_string(30 + FNext++) + ".mp3";
      fs::rename(FTree.Path(Track), FTree.Path(To));
      return "track moved " + Track + " to " + To;
    }
  }
}

std::string TRandomCollection::SpoilManifest(const std::string& Relative) {
  if (!FTree.Exists(Relative)) return "nothing";
  std::string Bytes = FTree.ReadFile(Relative);
  switch (Pick(3)) {
    case 0: FTree.Remove(Relative); return "manifest lost";
    case 1:
      // Flips a single bit in the middle, so the length stays the same and only the content tells
      // of the damage.
      Bytes[Bytes.size() / 2] ^= 0x20;
      FTree.WriteFile(Relative, Bytes);
      return "manifest damaged";
    default:
      FTree.WriteFile(Relative, Bytes.substr(0, Bytes.size() / 2));
      return "manifest cut short";
  }
}

std::string TRandomCollection::PersonsTouched() const {
  // Gives the first path, in the map's order, that is gone or differs from its record; an empty
  // string means all are intact.
  for (const auto& [Path, Bytes] : FPersons)
    if (!FTree.Exists(Path) || FTree.ReadFile(Path) != Bytes) return Path;
  return {};
}

void TRandomCollection::CleanCopyInto(const TTempTree& Copy) const {
  for (const char* Top : {"m", "c"}) {
    Copy.MakeFolder(Top);
    std::error_code Error;
    for (fs::recursive_directory_iterator It(FTree.Path(Top), Error), End; !Error && It != End; It.increment(Error)) {
      const std::string Name = It->path().filename().string();
      const std::string Relative = It->path().string().substr(FTree.Root().size());
      if (Name.starts_with(".corvane-")) continue;
      // The iterator visits a folder before what it holds, so the folder exists by the time its
      // files are copied.
      if (It->is_directory(Error)) Copy.MakeFolder(Relative);
      else if (Name.ends_with(".m3u")) continue;
      else fs::copy_file(It->path(), Copy.Path(Relative), Error);
    }
  }
  // Written from the records, not copied from the tree, so the copy gets the person's bytes even
  // where the tree's file was altered.
  for (const auto& [Path, Bytes] : FPersons) Copy.WriteFile(Path, Bytes);
}

std::map<std::string, std::string> PlaylistsOf(const TTempTree& Tree, const std::string& Original) {
  std::map<std::string, std::string> All;
  for (const std::string& Path : Tree.FindAll(".m3u")) {
    std::string Bytes = Tree.ReadFile(Path);
    // Playlists may hold absolute paths, which differ between two trees. With the root /tmp/b and
    // Original /tmp/a, /tmp/b/m/x.mp3 becomes /tmp/a/m/x.mp3. The search goes on after the
    // inserted text, so it ends even when Original contains the root.
    for (std::size_t At = Bytes.find(Tree.Root()); At != std::string::npos;
         At = Bytes.find(Tree.Root(), At + Original.size()))
      Bytes.replace(At, Tree.Root().size(), Original);
    All[Path] = std::move(Bytes);
  }
  return All;
}

std::string PlaylistDifference(const std::map<std::string, std::string>& Got,
                               const std::map<std::string, std::string>& Want) {
  // Stays empty when both maps hold the same paths with the same bytes. The first loop finds extra
  // and differing playlists, the second those that only Want has.
  std::string Text;
  for (const auto& [Path, Bytes] : Got)
    if (!Want.contains(Path)) Text += "  extra " + Path + "\n";
    else if (Want.at(Path) != Bytes) Text += "  differs " + Path + ":\n" + Bytes + "  wanted:\n" + Want.at(Path);
  for (const auto& [Path, Bytes] : Want)
    if (!Got.contains(Path)) Text += "  missing " + Path + "\n";
  return Text;
}
