#pragma once

#include "TempTree.h"

#include <map>
#include <random>
#include <string>
#include <vector>

// A small collection in m/ (and a central folder c/) that a seed changes
// at random in every way a collection changes: tracks added, removed,
// retagged (through TagLib) and moved, albums renamed in their tags,
// folders renamed, moved, deleted and left out (.nomedia, .ignore), audio
// removed, and a person's
// playlists added, edited from Corvane's and removed. It keeps the
// person's playlists' bytes, to hold a sync to them.
class TRandomCollection {
public:
  explicit TRandomCollection(unsigned Seed);

  const TTempTree& Tree() const { return FTree; }
  // A person's playlists, by path relative to the root, with their bytes.
  const std::map<std::string, std::string>& Persons() const { return FPersons; }

  // One change; says what it did.
  std::string Change();
  // The manifest at Relative lost, damaged or cut short; says which.
  std::string SpoilManifest(const std::string& Relative);

  // Folders below m/ that hold a track, relative to the root.
  std::vector<std::string> Albums() const;
  // Playlists that are not a person's: Corvane's, as far as the collection knows.
  std::vector<std::string> Ours() const;
  // The first of the person's playlists that is gone or changed, if any.
  std::string PersonsTouched() const;
  // Into Copy (an empty tree): m/ and c/ without Corvane's files, that is
  // without any playlist but a person's and without Corvane's hidden
  // files, which a watch may be writing meanwhile.
  void CleanCopyInto(const TTempTree& Copy) const;

private:
  int Pick(int Below);
  bool Chance(int OneIn) { return Pick(OneIn) == 0; }
  template <typename T> const T& PickOf(const std::vector<T>& From) {
    return From[static_cast<std::size_t>(Pick(static_cast<int>(From.size())))];
  }
  std::vector<std::string> Tracks(const std::string& Folder) const;
  std::string Artist();
  std::string AlbumName();
  void WriteTrack(const std::string& Path, const std::string& Artist, const std::string& Album, int Number);
  std::string AddAlbum();
  void MoveFolder(const std::string& From, const std::string& To);

  TTempTree FTree;
  std::mt19937 FRandom;
  std::map<std::string, std::string> FPersons;
  int FNext = 0;
};

// Every playlist below Tree's root, by path relative to it, with its
// bytes; Tree's root in them written as Original (a copy's playlists read
// as the original's would be).
std::map<std::string, std::string> PlaylistsOf(const TTempTree& Tree, const std::string& Original);

// What differs between two sets of playlists, for a failure's message.
std::string PlaylistDifference(const std::map<std::string, std::string>& Got,
                               const std::map<std::string, std::string>& Want);
