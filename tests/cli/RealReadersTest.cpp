// Playlists written for MPD loaded by a real MPD, on a socket of the
// test's own: every entry --check passes is loaded, every one it flags is not.
#include "CliProcess.h"
#include "TempTree.h"
#include "ToneWav.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Needs a full path, as access does not search PATH.
bool Installed(const char* Program) { return ::access(Program, X_OK) == 0; }

// The number a check_summary event gives for Field.
int SummaryField(const std::string& Json, const std::string& Field) {
  std::smatch Match;
  // The dot does not match a line break, so the event's name and the field have to stand on one
  // line of the JSON output. The pattern takes digits alone, so -1 cannot be mistaken for a count.
  if (!std::regex_search(Json, Match, std::regex("\"check_summary\".*\"" + Field + "\":([0-9]+)"))) return -1;
  return std::stoi(Match[1]);
}

TEST(RealReaders, MpdLoadsWhatTheCheckPassesAndNothingItFlags) {
  if (!Installed("/usr/bin/mpd") || !Installed("/usr/bin/mpc")) GTEST_SKIP() << "mpd and mpc are not installed";
  TTempTree Tree;
  // The difficulties are spread over the names: a leading space, #, characters outside ASCII, a
  // literal %20, and & + ' with a space. The files hold real sound because MPD has to take them
  // into its database.
  const std::vector<std::string> Names{"A/plain.wav", "A/ lead.wav", "#Tags/#1.wav", "Café/日本.wav",
                                       "100%20/x.wav", "a&b+c'd/x y.wav"};
  for (const std::string& Name : Names) Tree.WriteFile("music/" + Name, ToneWav());
  Tree.MakeFolder("playlists");
  const std::string Socket = Tree.Path("socket");
  // What MPD is told to use lies in the temporary tree, its socket too, so an MPD already running
  // on the machine is left alone. The null output plays nothing.
  Tree.WriteFile("mpd.conf", "music_directory \"" + Tree.Path("music") + "\"\nplaylist_directory \"" +
                                 Tree.Path("playlists") + "\"\ndb_file \"" + Tree.Path("db") + "\"\nbind_to_address \"" +
                                 Socket + "\"\naudio_output {\n type \"null\"\n name \"null\"\n}\n");
  // --no-daemon keeps MPD in the process started here, so the SIGTERM below reaches it.
  const pid_t Mpd = StartProgram({"mpd", "--no-daemon", "--stderr", Tree.Path("mpd.conf")}, -1, -1);
  struct stat Status{};
  // Waits for the socket to appear, at most 500 times 10 ms, that is 5 seconds. If it never does,
  // the update below fails.
  for (int Try = 0; Try < 500 && ::stat(Socket.c_str(), &Status) != 0; ++Try)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto Mpc = [&](std::vector<std::string> Arguments) {
    Arguments.insert(Arguments.begin(), {"mpc", "--host", Socket});
    return RunProgram(Arguments);
  };
  // MPD loads songs from its database; without --wait a playlist could be loaded before the scan
  // is done.
  ASSERT_EQ(Mpc({"update", "--wait"}).Status, 0);

  // Written straight into MPD's playlist folder, with lines relative to its music folder.
  const TCliResult Written = RunCli({"--central", Tree.Path("playlists"), "--folder-names", "--for", "mpd",
                                     "--relative-to", Tree.Path("music"), "--check", "--json", "--quiet",
                                     Tree.Path("music")});
  int Loaded = 0;
  for (const std::string& Playlist : Tree.FindAll(".m3u")) {
    // Takes off the folder and ".m3u": the 5 is the slash and the four characters of the
    // extension. "playlists/A.m3u" gives 15 - 9 - 5 = 1 character, "A".
    const std::string Name = Playlist.substr(Playlist.rfind('/') + 1, Playlist.size() - Playlist.rfind('/') - 5);
    // Empties the queue, as songs of earlier playlists would be counted again.
    Mpc({"clear"});
    Mpc({"load", Name});
    const std::string Queue = Mpc({"playlist"}).Out;
    // mpc prints one line for each queued song.
    Loaded += static_cast<int>(std::count(Queue.begin(), Queue.end(), '\n'));
  }
  ::kill(Mpd, SIGTERM);
  AwaitCli(Mpd, std::chrono::seconds(5));

  EXPECT_EQ(SummaryField(Written.Out, "entries"), static_cast<int>(Names.size())) << Written.Out;
  // Six entries less the one flagged leaves five to be loaded.
  EXPECT_EQ(Loaded, SummaryField(Written.Out, "entries") - SummaryField(Written.Out, "dropped")) << Written.Out;
  // MPD loads no name that starts with a space, whatever the line.
  EXPECT_EQ(SummaryField(Written.Out, "dropped"), 1) << Written.Out;
  EXPECT_EQ(Written.Status, 1);
}

// Mopidy's own M3U backend, the Python code Debian ships, configured as its
// defaults are on a desktop: base_dir is the user's music folder, not the
// playlists'. What it finds is what --check mopidy passes, either way.
TEST(RealReaders, MopidysM3uBackendFindsWhatTheCheckPassesAndNothingItFlags) {
  const char* Backend = "/usr/lib/python3/dist-packages/mopidy/m3u/playlists.py";
  if (!Installed("/usr/bin/python3") || ::access(Backend, R_OK) != 0) GTEST_SKIP() << "mopidy is not installed";
  TTempTree Tree;
  const std::vector<std::string> Names{"A/plain.mp3", "#Tags/#1.mp3", "Café/日本.mp3", "100%20/x.mp3", "a&b+c'd/x y.mp3"};
  for (const std::string& Name : Names) Tree.WriteFile("music/" + Name, "no tag");
  // Stays empty, so a relative line looked up from here finds nothing.
  Tree.MakeFolder("home/me/Music");
  // Uses the provider without a Mopidy server and prints how many entries lead to a file on disk.
  // With -c, sys.argv[1] is the first argument after the code.
  const std::string Code = R"(
import os, sys
from mopidy.m3u.playlists import M3UPlaylistsProvider
from mopidy.internal import path
config = {"m3u": {"playlists_dir": sys.argv[1], "base_dir": sys.argv[2], "default_encoding": "latin-1",
                  "default_extension": ".m3u8"}}
provider = M3UPlaylistsProvider(None, config)
print(sum(os.path.isfile(path.uri_to_path(item.uri))
          for ref in provider.as_list() for item in provider.get_items(ref.uri) or []))
)";
  for (const std::vector<std::string>& Form : {std::vector<std::string>{"--for", "mopidy"},
                                               std::vector<std::string>{"--relative", "--m3u8"}}) {
    // "--for" gives the folder "for" and "--relative" gives "relative", so the provider does not
    // see the other form's playlists.
    const std::string Central = Tree.Path(Form[0].substr(2));
    Tree.MakeFolder(Form[0].substr(2));
    std::vector<std::string> Arguments{"--central", Central, "--check", "mopidy", "--json", "--quiet"};
    Arguments.insert(Arguments.end(), Form.begin(), Form.end());
    Arguments.push_back(Tree.Path("music"));
    const TCliResult Written = RunCli(Arguments);
    const TCliResult Found = RunProgram({"/usr/bin/python3", "-c", Code, Central, Tree.Path("home/me/Music")});
    // Checked first because std::stoi below would throw on the empty output of a failed script.
    ASSERT_EQ(Found.Status, 0) << Found.Err;
    EXPECT_EQ(SummaryField(Written.Out, "entries"), static_cast<int>(Names.size())) << Written.Out;
    EXPECT_EQ(std::stoi(Found.Out), SummaryField(Written.Out, "entries") - SummaryField(Written.Out, "dropped"))
        << Form[0] << ": " << Written.Out;
    // Absolute lines are found whatever base_dir is; relative ones only against it.
    EXPECT_EQ(SummaryField(Written.Out, "dropped"), Form[0] == "--for" ? 0 : static_cast<int>(Names.size()));
  }
}

}  // namespace
