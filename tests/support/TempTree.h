#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A folder under the system's temporary folder, removed with everything in
// it when the object goes.
class TTempTree {
public:
  TTempTree();
  TTempTree(const TTempTree&) = delete;
  TTempTree& operator=(const TTempTree&) = delete;
  ~TTempTree();

  // The root, ending with "/".
  const std::string& Root() const { return FRoot; }
  // The root as a folder name without the closing "/", for code that must
  // accept both spellings of a folder.
  std::string RootWithoutSlash() const { return FRoot.substr(0, FRoot.size() - 1); }
  std::string Path(const std::string& Relative) const { return FRoot + Relative; }

  void MakeFolder(const std::string& Relative) const;
  void WriteFile(const std::string& Relative, const std::string& Bytes = "") const;
  // A symbolic link at Relative whose text is Target, taken as it is.
  void Link(const std::string& Target, const std::string& Relative) const;
  void SetMode(const std::string& Relative, mode_t Mode) const;
  std::string ReadFile(const std::string& Relative) const;
  bool Exists(const std::string& Relative) const;
  void Remove(const std::string& Relative) const;
  // Names in a folder, sorted, without "." and "..".
  std::vector<std::string> List(const std::string& Relative = "") const;
  // Every file below the root whose name ends with Suffix, relative to the root.
  std::vector<std::string> FindAll(const std::string& Suffix) const;

  // An mp3-like file: a little audio-free filler, then an ID3v1 block.
  void WriteTaggedMp3(const std::string& Relative, const std::string& Artist, const std::string& Album,
                      const std::string& Title = "") const;

private:
  std::string FRoot;
};
