// The yardstick: the least a program can do for the same playlists, written
// as a plain loop over POSIX calls. No finder, no events, no Qt.
#include "base/UniqueFd.h"
#include "bench/Phases.h"
#include "findfile/DirListing.h"
#include "io/FolderHandle.h"
#include "playlist/WriteFileAtomically.h"
#include "tags/AudioTypes.h"
#include "tags/TagLibReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <variant>
#include <unistd.h>
#include <vector>

using namespace corvane;

namespace {

struct TCloseDir {
  void operator()(DIR* Dir) const { ::closedir(Dir); }
};
struct TCloseFile {
  void operator()(FILE* File) const { std::fclose(File); }
};

bool IsMp3Name(const char* Name) {
  const std::size_t Length = std::strlen(Name);
  return Length >= 4 && ::strcasecmp(Name + Length - 4, ".mp3") == 0;
}

// The files a run lists: ".mp3" as the window does, or every audio type
// as today's rules do.
bool IsListedName(TTreeKind Tree, const char* Name) {
  return Tree == TTreeKind::Mixed ? corvane::IsAudioFileName(Name) : IsMp3Name(Name);
}

bool IsDotEntry(const char* Name) {
  return Name[0] == '.' && (Name[1] == '\0' || (Name[1] == '.' && Name[2] == '\0'));
}

// Links are not followed, so a tree with links to folders gives other counts
// than the finder's; the report then shows the mismatch.
bool IsFolder(const std::string& Dir, const dirent& Entry) {
  if (Entry.d_type != DT_UNKNOWN) return Entry.d_type == DT_DIR;
  struct stat Status{};
  return ::lstat((Dir + Entry.d_name).c_str(), &Status) == 0 && S_ISDIR(Status.st_mode);
}

// One ID3v1 text field: up to its first NUL, trailing blanks dropped.
std::string TagField(const char* Field) {
  std::size_t Length = ::strnlen(Field, 30);
  while (Length > 0 && static_cast<unsigned char>(Field[Length - 1]) <= ' ') --Length;
  return std::string(Field, Length);
}

// "Artist - Album" from the file's tag; false when the file has none.
bool ReadTagName(const std::string& File, std::string& Name) {
  const TUniqueFd Fd(::open(File.c_str(), O_RDONLY | O_CLOEXEC));
  if (Fd.Get() < 0) return false;
  struct stat Status{};
  if (::fstat(Fd.Get(), &Status) != 0 || Status.st_size < 128) return false;
  char Block[128];
  if (::pread(Fd.Get(), Block, sizeof Block, Status.st_size - 128) != 128) return false;
  if (std::memcmp(Block, "TAG", 3) != 0) return false;
  Name = TagField(Block + 33) + " - " + TagField(Block + 63);
  return true;
}

// The name the last file with a tag gives, as reading every file's tag in
// order would leave it, from as few reads as that takes.
void ReadLastTagName(const std::vector<std::string>& Files, std::string& Name) {
  for (auto File = Files.rbegin(); File != Files.rend(); ++File)
    if (ReadTagName(*File, Name)) return;
}

bool WriteLines(const std::string& FileName, const std::vector<std::string>& Lines) {
  const std::unique_ptr<FILE, TCloseFile> File(std::fopen(FileName.c_str(), "wb"));
  if (!File) return false;
  for (const std::string& Line : Lines) {
    std::fwrite(Line.data(), 1, Line.size(), File.get());
    std::fwrite("\r\n", 1, 2, File.get());
  }
  return std::ferror(File.get()) == 0;
}

std::string FolderName(const std::string& Dir) {
  const std::string Trimmed = Dir.substr(0, Dir.size() - 1);
  return Trimmed.substr(Trimmed.rfind('/') + 1);
}

class TLoopWalk {
public:
  TLoopWalk(std::string Central, TTreeKind Tree, TLoopWork Work)
      : FCentral(std::move(Central)), FTree(Tree), FWork(Work), FCentralFolder(TFolderHandle::Open(FCentral)) {}

  // Dir ends with "/". Files of a folder first, then its subfolders, as the finder goes.
  void Walk(const std::string& Dir) {
    std::vector<std::string> Files, Folders;
    if (!ListFolder(Dir, Files, Folders)) return;
    // The finder's own order, so that the playlists come out byte for byte alike.
    std::sort(Files.begin(), Files.end(), corvane::NameSortsBefore);
    std::sort(Folders.begin(), Folders.end(), corvane::NameSortsBefore);
    WriteFolderPlaylist(Dir, Files);
    for (const std::string& Folder : Folders) Walk(Dir + Folder + "/");
  }

  long Files = 0;
  long Playlists = 0;
  long WriteFailures = 0;
  long ReadFailures = 0;

private:
  bool ListFolder(const std::string& Dir, std::vector<std::string>& Files, std::vector<std::string>& Folders) {
    const std::unique_ptr<DIR, TCloseDir> Listing(::opendir(Dir.c_str()));
    if (!Listing) return false;
    while (const dirent* Entry = ::readdir(Listing.get())) {
      if (IsDotEntry(Entry->d_name)) continue;
      if (IsFolder(Dir, *Entry))
        Folders.emplace_back(Entry->d_name);
      else if (IsListedName(FTree, Entry->d_name))
        Files.emplace_back(Entry->d_name);
    }
    return true;
  }

  void WriteFolderPlaylist(const std::string& Dir, const std::vector<std::string>& Names) {
    if (Names.empty()) return;
    if (FWork == TLoopWork::TagLibReads) {
      for (const std::string& Name : Names)
        if (!ReadsWhole(FTagLib.Read(Dir + Name, TTagDetail::Texts))) ++ReadFailures;
      Files += static_cast<long>(Names.size());
      ++Playlists;
      return;
    }
    std::vector<std::string> Lines;
    Lines.reserve(Names.size());
    std::string TagName;
    for (const std::string& Name : Names) {
      Lines.push_back(Dir + Name);
      if (FWork == TLoopWork::LastBlocks) ReadTagName(Lines.back(), TagName);
      ++Files;
    }
    if (FWork == TLoopWork::AtomicWrites) ReadLastTagName(Lines, TagName);
    const std::string Name = (TagName.empty() ? FolderName(Dir) : TagName) + ".m3u";
    ++Playlists;
    if (FWork == TLoopWork::AtomicWrites) {
      WriteAtomically(TFolderHandle::Open(Dir), Name, Lines);
      WriteAtomically(FCentralFolder, Name, Lines);
      return;
    }
    if (!WriteLines(Dir + Name, Lines)) ++WriteFailures;
    if (!WriteLines(FCentral + Name, Lines)) ++WriteFailures;
  }

  void WriteAtomically(const TFolderHandle& Folder, const std::string& Name, const std::vector<std::string>& Lines) {
    std::string Text;
    for (const std::string& Line : Lines) Text.append(Line).append("\r\n");
    try {
      WriteFileAtomically(Folder, Name, Text, TExisting::Replace);
    } catch (const std::exception&) {
      ++WriteFailures;
    }
  }

  // A tag read whole: the mixed tree's files carry album, album artist,
  // track and disc, and a reader that misses any would time less work.
  bool ReadsWhole(const TTagOutcome& Outcome) const {
    const TTrackTag* Tag = std::get_if<TTrackTag>(&Outcome);
    if (Tag == nullptr) return false;
    if (FTree != TTreeKind::Mixed) return true;
    return !Tag->Album.empty() && !Tag->AlbumArtist.empty() && Tag->Track && Tag->Disc;
  }

  std::string FCentral;
  TTreeKind FTree;
  TLoopWork FWork;
  TFolderHandle FCentralFolder;
  TTagLibReader FTagLib;
};

} // namespace

TFigures RunLoopPhase(const TPhaseInput& Input, TLoopWork Work) {
  TLoopWalk Walk(Input.Central + "/", Input.Tree, Work);
  const double Start = NowSeconds(), CpuStart = CpuSeconds();
  Walk.Walk(Input.Root + "/");
  const double Seconds = NowSeconds() - Start, Cpu = CpuSeconds() - CpuStart;
  return {{"files", Walk.Files},
          {"folders", Walk.Playlists},
          {"seconds", Seconds},
          {"cpu_seconds", Cpu},
          {"write_failures", Walk.WriteFailures},
          {"read_failures", Walk.ReadFailures},
          {"peak_rss_kb", PeakRssKb()}};
}
