/*
 * Gives a test a folder of its own and helpers that take names relative to it. The constructor
 * makes the folder and stores it with a closing slash, which Path needs because it simply appends;
 * the destructor removes the tree. Listings are sorted, since directory iteration has no fixed
 * order.
 */
#include "TempTree.h"

#include "Id3v1Block.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TTempTree::TTempTree() {
  std::string Pattern = (fs::temp_directory_path() / "corvane-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's, so it gets the string's own buffer.
  if (::mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FRoot = Pattern + "/";
}

TTempTree::~TTempTree() {
  std::error_code Ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(FRoot, Ignored);
}

void TTempTree::MakeFolder(const std::string& Relative) const { fs::create_directories(Path(Relative)); }

void TTempTree::WriteFile(const std::string& Relative, const std::string& Bytes) const {
  // Parent folders are made on demand, so "a/b/c.mp3" needs no MakeFolder first.
  fs::create_directories(fs::path(Path(Relative)).parent_path());
  std::ofstream(Path(Relative), std::ios::binary) << Bytes;
}

std::string TTempTree::ReadFile(const std::string& Relative) const {
  std::ifstream In(Path(Relative), std::ios::binary);
  if (!In) throw std::runtime_error("cannot read " + Relative);
  std::ostringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

void TTempTree::Link(const std::string& Target, const std::string& Relative) const {
  fs::create_symlink(Target, Path(Relative));
}

void TTempTree::SetMode(const std::string& Relative, mode_t Mode) const {
  if (::chmod(Path(Relative).c_str(), Mode) != 0) throw std::runtime_error("cannot change the mode of " + Relative);
}

// Looks at the link itself, so a symbolic link whose target is gone still exists.
bool TTempTree::Exists(const std::string& Relative) const { return fs::exists(fs::symlink_status(Path(Relative))); }

// Takes a file or a whole folder; a name that isn't there is no error.
void TTempTree::Remove(const std::string& Relative) const { fs::remove_all(Path(Relative)); }

std::vector<std::string> TTempTree::FindAll(const std::string& Suffix) const {
  std::vector<std::string> Found;
  for (const auto& Entry : fs::recursive_directory_iterator(FRoot)) {
    const std::string Name = Entry.path().filename().string();
    // The size check keeps the subtraction below from wrapping on names shorter than Suffix. A
    // link to a regular file counts as one, but linked folders are not entered.
    if (Entry.is_regular_file() && Name.size() >= Suffix.size() &&
        Name.compare(Name.size() - Suffix.size(), Suffix.size(), Suffix) == 0)
      Found.push_back(fs::relative(Entry.path(), FRoot).string());
  }
  std::sort(Found.begin(), Found.end());
  return Found;
}

std::vector<std::string> TTempTree::List(const std::string& Relative) const {
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(Path(Relative))) Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

void TTempTree::WriteTaggedMp3(const std::string& Relative, const std::string& Artist, const std::string& Album,
                               const std::string& Title) const {
  // 200 filler bytes and the block make 328 bytes, with the tag in the last 128, where ID3v1
  // belongs.
  WriteFile(Relative, std::string(200, '\xFF') + Id3v1Block({.SongName = Title, .Artist = Artist, .Album = Album}));
}
