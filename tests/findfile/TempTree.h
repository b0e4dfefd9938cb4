#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// A scratch folder under the system temp folder, removed with everything in it.
class TTempTree {
public:
  TTempTree() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "corvane-findfile-XXXXXX").string();
    if (mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FRoot = Pattern;
  }
  ~TTempTree() {
    std::error_code Ignored;
    std::filesystem::remove_all(FRoot, Ignored);
  }
  TTempTree(const TTempTree&) = delete;
  TTempTree& operator=(const TTempTree&) = delete;

  // Absolute path of Rel inside the tree (no trailing "/").
  std::string Path(const std::string& Rel = "") const { return Rel.empty() ? FRoot : FRoot + "/" + Rel; }

  void Folder(const std::string& Rel) const { std::filesystem::create_directories(Path(Rel)); }
  void File(const std::string& Rel, const std::string& Content = "") const {
    std::ofstream(Path(Rel), std::ios::binary) << Content;
  }
  void Link(const std::string& Target, const std::string& Rel) const {
    std::filesystem::create_symlink(Target, Path(Rel));
  }
  void Mode(const std::string& Rel, mode_t Mode) const { chmod(Path(Rel).c_str(), Mode); }

private:
  std::string FRoot;
};

// Sets TZ for the life of the object, so local-time conversions are fixed.
class TTimeZone {
public:
  explicit TTimeZone(const char* Zone) {
    if (const char* Old = std::getenv("TZ")) FOld = Old, FHadOld = true;
    setenv("TZ", Zone, 1);
    tzset();
  }
  ~TTimeZone() {
    if (FHadOld) setenv("TZ", FOld.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  TTimeZone(const TTimeZone&) = delete;
  TTimeZone& operator=(const TTimeZone&) = delete;

private:
  std::string FOld;
  bool FHadOld = false;
};

// Turns a row description into a valid test name.
inline std::string TestName(const std::string& Text) {
  std::string Name;
  for (char C : Text) Name += (std::isalnum(static_cast<unsigned char>(C)) ? C : '_');
  return Name;
}
