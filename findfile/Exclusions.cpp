#include "findfile/Exclusions.h"

#include "base/UniqueFd.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace corvane {

namespace {

// One ignore file's patterns are read up to this size; a larger one is
// taken as holding none of them, which leaves the folder out: the safe side.
constexpr std::size_t LargestIgnoreFile = 1 << 20;

// "[...]" at Pattern[P] against one byte; advances P past the class.
bool ClassMatches(std::string_view Pattern, std::size_t& P, char C) {
  std::size_t I = P + 1;
  bool Negate = false;
  if (I < Pattern.size() && (Pattern[I] == '!' || Pattern[I] == '^')) {
    Negate = true;
    ++I;
  }
  bool Match = false;
  bool First = true;
  for (; I < Pattern.size() && (First || Pattern[I] != ']'); First = false) {
    char Low = Pattern[I];
    if (Low == '\\' && I + 1 < Pattern.size()) Low = Pattern[++I];
    char High = Low;
    if (I + 2 < Pattern.size() && Pattern[I + 1] == '-' && Pattern[I + 2] != ']') {
      High = Pattern[I + 2];
      if (High == '\\' && I + 3 < Pattern.size()) High = Pattern[++I + 2];
      I += 2;
    }
    if (C >= Low && C <= High) Match = true;
    ++I;
  }
  if (I >= Pattern.size()) return false;  // no closing "]": nothing matches it
  P = I + 1;
  return Match != Negate;
}

// Glob over a "/"-separated path: "*" and "?" stay inside one component,
// "**" as a whole component spans any number of them. Each star tries
// every place its run may end; the places already tried from a star within
// a star are remembered, so a pattern of many stars costs its length times
// the path's, not one try for each way of splitting the path.
class TGlob {
public:
  TGlob(std::string_view Pattern, std::string_view Path) : FPattern(Pattern), FPath(Path) {}

  // Whether the pattern from P matches the path from S; Depth counts the
  // stars it is within.
  bool Matches(std::size_t P, std::size_t S, int Depth = 0) {
    if (Depth < 2) return Tried(P, S, Depth);
    const std::uint64_t Key = static_cast<std::uint64_t>(P) * (FPath.size() + 1) + S;
    if (FFailed.contains(Key)) return false;
    const bool Match = Tried(P, S, Depth);
    if (!Match) FFailed.insert(Key);
    return Match;
  }

private:
  bool Tried(std::size_t P, std::size_t S, int Depth) {
    const std::string_view Pattern = FPattern, Path = FPath;
    const std::size_t Start = P;
    while (P < Pattern.size()) {
      if (Pattern.compare(P, 2, "**") == 0 && (P == Start || Pattern[P - 1] == '/') &&
          (P + 2 == Pattern.size() || Pattern[P + 2] == '/')) {
        if (P + 2 == Pattern.size()) return true;  // "a/**": everything below
        const std::size_t Rest = P + 3;
        // "**/" matches no component or any run of them.
        if (Matches(Rest, S, Depth + 1)) return true;
        for (std::size_t I = S; I < Path.size(); ++I)
          if (Path[I] == '/' && Matches(Rest, I + 1, Depth + 1)) return true;
        return false;
      }
      const char C = Pattern[P];
      if (C == '*') {
        for (std::size_t I = S;; ++I) {
          if (Matches(P + 1, I, Depth + 1)) return true;
          if (I >= Path.size() || Path[I] == '/') return false;
        }
      }
      if (S >= Path.size()) return false;
      if (C == '?') {
        if (Path[S] == '/') return false;
        ++P;
        ++S;
      } else if (C == '[') {
        if (Path[S] == '/' || !ClassMatches(Pattern, P, Path[S])) return false;
        ++S;
      } else {
        const char Literal = C == '\\' && P + 1 < Pattern.size() ? Pattern[++P] : C;
        if (Literal != Path[S]) return false;
        ++P;
        ++S;
      }
    }
    return S == Path.size();
  }

  std::string_view FPattern, FPath;
  std::unordered_set<std::uint64_t> FFailed;
};

bool GlobMatches(std::string_view Pattern, std::string_view Path) { return TGlob(Pattern, Path).Matches(0, 0); }

// The names the rules look for in each folder, in the order they are read;
// bit I of a THeld stands for IgnoreFileNames[I].
constexpr const char* IgnoreFileNames[] = {".nomedia", ".ignore", ".ndignore"};
constexpr unsigned HoldsNoMedia = 1;

}  // namespace

bool TIgnoreFileLook::Exists(const std::string& Path) const {
  struct stat Info{};
  return ::lstat(Path.c_str(), &Info) == 0;
}

// None when it cannot be read: then the folder is left out, since its wish
// cannot be known.
std::optional<std::string> TIgnoreFileLook::Text(const std::string& Path, bool& Present) const {
  const TUniqueFd File(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  Present = File.IsOpen() || errno != ENOENT;
  if (!File.IsOpen()) return std::nullopt;
  std::string Text;
  char Buffer[8192];
  while (Text.size() <= LargestIgnoreFile) {
    const ssize_t Read = ::read(File.Get(), Buffer, sizeof Buffer);
    if (Read < 0 && errno == EINTR) continue;
    if (Read < 0) return std::nullopt;
    if (Read == 0) return Text;
    Text.append(Buffer, static_cast<std::size_t>(Read));
  }
  return std::nullopt;
}

bool IgnorePatternCovers(std::string_view Pattern, std::string_view Path, bool IsFolder) {
  if (Pattern.ends_with('/')) {
    if (!IsFolder) return false;
    Pattern.remove_suffix(1);
  }
  if (Pattern.empty()) return false;
  const bool Anchored = Pattern.find('/') != std::string_view::npos;
  if (Pattern.starts_with('/')) Pattern.remove_prefix(1);
  if (Anchored) return GlobMatches(Pattern, Path);
  // No "/": the pattern names one file or folder at any depth.
  const std::size_t Slash = Path.rfind('/');
  return GlobMatches(Pattern, Slash == std::string_view::npos ? Path : Path.substr(Slash + 1));
}

TExclusions::TExclusions(TExclusionRules Rules, std::vector<std::string> Roots, const TIgnoreFileLook* Look)
    : FRules(std::move(Rules)), FRoots(std::move(Roots)), FLook(Look ? *Look : PlainIgnoreFileLook()) {
  for (const std::string& Line : FRules.Patterns)
    if (!Line.empty()) FGlobal.push_back({Line, false});
}

TExclusions::~TExclusions() = default;

const TIgnoreFileLook& TExclusions::PlainIgnoreFileLook() {
  static const TIgnoreFileLook Plain;
  return Plain;
}

void TExclusions::FolderListed(const std::string& Folder, const TListingSnapshot& Listing) {
  if (!FRules.IgnoreFiles || !Listing.Opened || Listing.Errno != 0 || FFolderRules.contains(Folder) ||
      FHeld.contains(Folder))
    return;
  THeld Held = 0;
  for (std::size_t I = 0; I < Listing.Entries.size(); ++I) {
    const std::string_view Name = Listing.Name(I);
    if (!Name.starts_with('.')) continue;
    for (std::size_t N = 0; N < std::size(IgnoreFileNames); ++N)
      if (Name == IgnoreFileNames[N]) Held |= 1u << N;
  }
  // Nothing to read: the folder's rules are known now.
  if (Held == 0)
    FFolderRules.emplace(Folder, TFolderRules{});
  else
    FHeld.emplace(Folder, Held);
}

const std::string* TExclusions::RootOf(const std::string& Folder) const {
  const std::string* Best = nullptr;
  for (const std::string& Root : FRoots)
    if (Folder.starts_with(Root) && (!Best || Root.size() > Best->size())) Best = &Root;
  return Best;
}

const TExclusions::TFolderRules& TExclusions::RulesOf(const std::string& Folder) {
  if (const auto Found = FFolderRules.find(Folder); Found != FFolderRules.end()) return Found->second;
  TFolderRules Rules;
  if (FRules.IgnoreFiles) {
    // A listing told which files are there; otherwise each is looked for.
    std::optional<THeld> Held;
    if (const auto Listed = FHeld.find(Folder); Listed != FHeld.end()) {
      Held = Listed->second;
      FHeld.erase(Listed);
    }
    Rules.LeavesOutAll = Held ? (*Held & HoldsNoMedia) != 0 : FLook.Exists(Folder + IgnoreFileNames[0]);
    for (std::size_t N = 1; N < std::size(IgnoreFileNames); ++N) {
      if (Rules.LeavesOutAll) break;
      if (Held && !(*Held & (1u << N))) continue;
      bool Present = false;
      const std::optional<std::string> Text = FLook.Text(Folder + IgnoreFileNames[N], Present);
      if (!Present) continue;
      std::size_t Before = Rules.Patterns.size();
      std::size_t From = 0;
      while (Text && From < Text->size()) {
        std::size_t End = Text->find('\n', From);
        if (End == std::string::npos) End = Text->size();
        std::string Line = Text->substr(From, End - From);
        From = End + 1;
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        // Trailing spaces go unless escaped.
        while (!Line.empty() && Line.back() == ' ' && !(Line.size() > 1 && Line[Line.size() - 2] == '\\'))
          Line.pop_back();
        if (Line.empty() || Line.front() == '#') continue;
        TPattern Pattern;
        if (Line.front() == '!') {
          Pattern.Negated = true;
          Line.erase(0, 1);
        } else if (Line.starts_with("\\#") || Line.starts_with("\\!")) {
          Line.erase(0, 1);
        }
        Pattern.Text = std::move(Line);
        Rules.Patterns.push_back(std::move(Pattern));
      }
      // An ignore file without a pattern asks for the whole folder to go.
      if (Rules.Patterns.size() == Before) Rules.LeavesOutAll = true;
    }
  }
  return FFolderRules.emplace(Folder, std::move(Rules)).first->second;
}

// The walk asks of one folder's files in a row: the rules of their folder
// and those above it are gathered once for them all, not once a file.
const std::vector<std::pair<std::size_t, const TExclusions::TFolderRules*>>&
TExclusions::ChainOf(const std::string& Root, const std::string& Folder) {
  if (FChainFolder == Folder) return FChain;
  FChain.clear();
  FChainFolder.clear();
  std::size_t At = Root.size();
  while (true) {
    const TFolderRules& Rules = RulesOf(Folder.substr(0, At));
    if (!Rules.Patterns.empty()) FChain.emplace_back(At, &Rules);
    if (At >= Folder.size()) break;
    At = Folder.find('/', At) + 1;
  }
  FChainFolder = Folder;
  return FChain;
}

// Ignore files from the root down to Folder each judge the path from
// their own folder; within one the last matching line wins, and a deeper
// file's word over a shallower one's. The --exclude patterns have the last
// word and cannot be undone.
bool TExclusions::Covered(const std::string& Root, const std::string& Folder, std::string_view Name,
                          bool IsFolder) {
  const std::string Path = Folder.substr(Root.size()) + std::string(Name);
  bool LeftOut = false;
  if (FRules.IgnoreFiles)
    for (const auto& [At, Rules] : ChainOf(Root, Folder)) {
      const std::string_view Relative = std::string_view(Path).substr(At - Root.size());
      for (const TPattern& Pattern : Rules->Patterns)
        if (IgnorePatternCovers(Pattern.Text, Relative, IsFolder)) LeftOut = !Pattern.Negated;
    }
  for (const TPattern& Pattern : FGlobal)
    if (IgnorePatternCovers(Pattern.Text, Path, IsFolder)) LeftOut = true;
  return LeftOut;
}

bool TExclusions::FolderLeftOut(const std::string& Folder) {
  if (FRules.LeavesOutNothing()) return false;
  if (const auto Found = FFolderLeftOut.find(Folder); Found != FFolderLeftOut.end()) return Found->second;
  const std::string* Root = RootOf(Folder);
  bool LeftOut = false;
  if (Root) {
    if (Folder.size() > Root->size()) {
      const std::size_t Slash = Folder.rfind('/', Folder.size() - 2);
      const std::string Parent = Folder.substr(0, Slash + 1);
      const std::string Name = Folder.substr(Slash + 1, Folder.size() - Slash - 2);
      LeftOut = FolderLeftOut(Parent) || Covered(*Root, Parent, Name, true);
    }
    LeftOut = LeftOut || RulesOf(Folder).LeavesOutAll;
  }
  FFolderLeftOut.emplace(Folder, LeftOut);
  return LeftOut;
}

bool TExclusions::FileLeftOut(const std::string& Folder, std::string_view Name) {
  if (FRules.LeavesOutNothing()) return false;
  if (FolderLeftOut(Folder)) return true;
  const std::string* Root = RootOf(Folder);
  return Root && Covered(*Root, Folder, Name, false);
}

}  // namespace corvane
