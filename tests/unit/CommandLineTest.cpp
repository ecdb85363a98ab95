// The command line as getopt_long reads it: what each argument list asks for, and the
// one line that names what is wrong with a bad one.
#include "app/CommandLine.h"
#include "support/CommandLineWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

// Runs lists of arguments through parse and compares the fields of the CommandLine it returns with
// the values written beside each list. The lists leave out the program's name, so an empty one
// stands for starting the program with no arguments. An accepted list is judged by its action and
// its option fields, a refused one by Action::usageError or by the full text of its error. Two
// further tests look at the usage and version texts, and one calls parse twice to show that
// nothing is left over from the first call.
TEST(CommandLine, ReadsTheFolderAndTheOptionsInAnyOrder) {
  struct Case {
    std::vector<std::string> words;
    Action action;
    // Expected values for view rows; in help and version rows they only fill the places and are
    // not compared.
    std::string folder, record, movie;
    bool force;
  } cases[] = {
      {{}, Action::view, "", "", "", false},
      {{"run"}, Action::view, "run", "", "", false},
      {{"/a b/c/"}, Action::view, "/a b/c/", "", "", false},
      {{"--record", "out", "r"}, Action::view, "r", "out", "", false},
      {{"r", "--record", "out"}, Action::view, "r", "out", "", false},
      {{"r", "--record=out dir", "--movie", "m.mp4", "--force"},
       Action::view,
       "r",
       "out dir",
       "m.mp4",
       true},
      {{"--force", "--movie=x.mp4", "r"}, Action::view, "r", "", "x.mp4", true},
      {{"--rec", "o", "r"}, Action::view, "r", "o", "", false},  // getopt's unique abbreviation
      {{"--", "--odd name"}, Action::view, "--odd name", "", "", false},
      {{"-h"}, Action::help, "", "", "", false},
      {{"r", "--help"}, Action::help, "", "", "", false},
      {{"a", "b", "--help"}, Action::help, "", "", "", false},  // help wins over a later check
      {{"-V"}, Action::version, "", "", "", false},
      {{"--version", "r"}, Action::version, "", "", "", false},
  };
  for (const Case& c : cases) {
    // front() on an empty vector is undefined, so the empty list gets a name of its own for the
    // failure messages.
    const std::string name = c.words.empty() ? "(none)" : c.words.front();
    const CommandLine line = parse(c.words);
    // The error text is printed with a mismatch, so a list refused by mistake also shows the
    // reason parse gave.
    EXPECT_EQ(line.action, c.action) << name << ": " << line.error;
    // Help and version leave the other fields open: {"r", "--help"} may return with or without the
    // folder r.
    if (c.action != Action::view) continue;
    EXPECT_EQ(line.runFolder, c.folder) << name;
    EXPECT_EQ(line.recordDir, c.record) << name;
    EXPECT_EQ(line.moviePath, c.movie) << name;
    EXPECT_EQ(line.force, c.force) << name;
    EXPECT_EQ(line.error, "") << name;
  }
}

// The first fault in the list is the one reported: with a, --force, b, c the message names b and
// not c. getopt_long alone would accept any next word as a required value, even --force after
// --record, so these rows hold parse to refusing a word that looks like an option. An empty value,
// as in --record=, counts as missing too.
TEST(CommandLine, AWrongCommandLineIsNamedInOneLine) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "astrolume: unknown option '--bogus'"},
      {{"--bogus=3", "r"}, "astrolume: unknown option '--bogus'"},
      {{"-z", "r"}, "astrolume: unknown option '-z'"},
      {{"r", "-zh"}, "astrolume: unknown option '-z'"},  // -h is not reached
      {{"r", "--record"}, "astrolume: option '--record' needs a value"},
      {{"r", "--movie"}, "astrolume: option '--movie' needs a value"},
      {{"--record", "--force", "r"}, "astrolume: option '--record' needs a value"},
      {{"--movie", "-h", "r"}, "astrolume: option '--movie' needs a value"},
      {{"--record=", "r"}, "astrolume: option '--record' needs a value"},
      {{"--force=yes", "r"}, "astrolume: option '--force' takes no value"},
      {{"a", "b"}, "astrolume: a second RUN_FOLDER 'b': one run is shown at a time"},
      {{"a", "--force", "b", "c"},
       "astrolume: a second RUN_FOLDER 'b': one run is shown at a time"},
      {{"--record", "out"}, "astrolume: --record needs a RUN_FOLDER"},
      {{"--movie", "m.mp4"}, "astrolume: --movie needs a RUN_FOLDER"},
      {{"--force"}, "astrolume: --force needs a RUN_FOLDER"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.words);
    // front() needs at least one word, which each row here has; an empty list added to this table
    // would need the check used in the test above.
    EXPECT_EQ(line.action, Action::usageError) << c.words.front();
    EXPECT_EQ(line.error, c.error) << c.words.front();
  }
}

TEST(CommandLine, ParsesAfreshOnEveryCall) {
  // getopt_long keeps its place in globals; a second parse must not start mid-way.
  EXPECT_EQ(parse({"a", "--record", "x"}).recordDir, "x");
  // This list is shorter than the first one. An index left behind the first list's last word would
  // pass over b and leave runFolder empty.
  const CommandLine again = parse({"b"});
  EXPECT_EQ(again.runFolder, "b");
  // The x given to --record in the first call must not carry over into this result.
  EXPECT_EQ(again.recordDir, "");
}

TEST(CommandLine, UsageNamesEveryOptionAndTheVersionNamesTheProgram) {
  const std::string& usage = usageText();
  // rfind with position 0 can match only at the very start, so this tests for a prefix without
  // searching the rest of the text.
  EXPECT_EQ(usage.rfind("Usage: astrolume [OPTIONS] RUN_FOLDER\n", 0), 0u);
  // These pieces may stand anywhere in the text; neither their order nor their layout is checked
  // here.
  for (const char* option : {"-h, --help", "-V, --version", "--record DIR", "--movie FILE",
                             "--force", "frame_000001.png", "Exit status"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  EXPECT_EQ(usage.back(), '\n');
  EXPECT_EQ(versionText().rfind("astrolume ", 0), 0u);
  EXPECT_EQ(versionText().find("unknown"), std::string::npos) << "the build gives the version";
}

}  // namespace

// Unlike --force, --follow and --vsync are accepted without a RUN_FOLDER. An abbreviation that
// fits two options is reported as unknown, while --rec, which fits one, is accepted above.
TEST(CommandLine, FollowAndVsyncGoWithOrWithoutAFolderAndTakeNoValue) {
  struct Case {
    std::vector<std::string> words;
    bool follow;
    std::string folder, error;
    // The default lets rows that do not ask for vsync leave out the last value.
    bool vsync = false;
  } cases[] = {
      {{}, false, "", ""},
      {{"--follow"}, true, "", ""},
      {{"r", "--follow"}, true, "r", ""},
      {{"--follow", "--record", "out", "r"}, true, "r", ""},
      {{"--follow=yes"}, false, "", "astrolume: option '--follow' takes no value"},
      {{"--fo", "r"}, false, "", "astrolume: unknown option '--fo'"},  // --force or --follow
      {{"--vsync"}, false, "", "", true},
      {{"--vsync", "--follow", "r"}, true, "r", "", true},
      {{"--vsync=1"}, false, "", "astrolume: option '--vsync' takes no value"},
  };
  for (const Case& c : cases) {
    const std::string name = c.words.empty() ? "(none)" : c.words.front();
    const CommandLine line = parse(c.words);
    EXPECT_EQ(line.error, c.error) << name;
    // After an error the other fields are not compared, so their values in those rows carry no
    // meaning.
    if (!c.error.empty()) continue;
    EXPECT_EQ(line.follow, c.follow) << name;
    EXPECT_EQ(line.vsync, c.vsync) << name;
    EXPECT_EQ(line.runFolder, c.folder) << name;
  }
}

TEST(CommandLine, ReadsTheOptionsOfAMovie) {
  // With only a folder given, each field below must hold its default: a zoom factor of 1, 25
  // frames a second, and 0 for a width or an interpolation that was not asked for.
  const CommandLine none = parse({"r"});
  EXPECT_FALSE(none.fit);
  EXPECT_EQ(none.viewFile, "");
  EXPECT_EQ(none.orbitDegrees, 0.0f);
  EXPECT_EQ(none.zoomFactor, 1.0f);
  EXPECT_EQ(none.interpolate, 0);
  EXPECT_EQ(none.width, 0);
  EXPECT_FALSE(none.noHud);
  EXPECT_EQ(none.fps, 25);

  // The angle is joined to its option with =, so its minus sign cannot be taken for the start of
  // another option. Both -90.5 and 2.5 are exact in a float, which lets the checks below compare
  // with plain equality.
  const CommandLine all =
      parse({"--fit", "--view", "v.txt", "--orbit=-90.5", "--zoom", "2.5", "--interpolate", "8",
             "--size", "1920x1080", "--no-hud", "--fps", "60", "--movie", "m.mp4", "r"});
  EXPECT_EQ(all.error, "");
  EXPECT_TRUE(all.fit);
  EXPECT_EQ(all.viewFile, "v.txt");
  EXPECT_EQ(all.orbitDegrees, -90.5f);
  EXPECT_EQ(all.zoomFactor, 2.5f);
  EXPECT_EQ(all.interpolate, 8);
  EXPECT_EQ(all.width, 1920);
  EXPECT_EQ(all.height, 1080);
  EXPECT_TRUE(all.noHud);
  EXPECT_EQ(all.fps, 60);
  // Odd sizes are refused only when --movie is given; 801x601 is accepted for --record alone.
  EXPECT_EQ(parse({"--size", "801x601", "--record", "f", "r"}).width, 801) << "frames may be odd";
  // Orbit and interpolation need neither a folder nor a recording, in contrast to --size and
  // --fps.
  EXPECT_EQ(parse({"--orbit", "360", "--interpolate", "2"}).error, "") << "playback, no recording";
}

// A number must fill the whole word and be in range: 2x, 2.5 frames and inf are all refused, and
// so is the sign in +4. The size 0x10 is refused as well and not read as a hexadecimal sixteen.
// The rows with a malformed size also pass --record, so the lack of a recording cannot be the
// fault that is reported.
TEST(CommandLine, AWrongMovieOptionIsAUsageErrorNamingIt) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--orbit", "quarter", "r"}, "astrolume: --orbit takes degrees, not 'quarter'"},
      {{"--orbit", "inf", "r"}, "astrolume: --orbit takes degrees, not 'inf'"},
      {{"--zoom", "0", "r"}, "astrolume: --zoom takes a factor above 0, not '0'"},
      {{"--zoom", "2x", "r"}, "astrolume: --zoom takes a factor above 0, not '2x'"},
      {{"--interpolate", "0", "r"},
       "astrolume: --interpolate takes frames a snapshot, 1 to 1000, not '0'"},
      {{"--interpolate", "2.5", "r"},
       "astrolume: --interpolate takes frames a snapshot, 1 to 1000, not '2.5'"},
      {{"--interpolate", "+4", "r"},
       "astrolume: --interpolate takes frames a snapshot, 1 to 1000, not '+4'"},
      {{"--size", "1920", "--record", "f", "r"},
       "astrolume: --size takes WIDTHxHEIGHT in pixels, 1 to 16384 each, not '1920'"},
      {{"--size", "0x10", "--record", "f", "r"},
       "astrolume: --size takes WIDTHxHEIGHT in pixels, 1 to 16384 each, not '0x10'"},
      {{"--size", "20000x10", "--record", "f", "r"},
       "astrolume: --size takes WIDTHxHEIGHT in pixels, 1 to 16384 each, not '20000x10'"},
      {{"--size", "64x48", "r"}, "astrolume: --size needs --record or --movie"},
      {{"--size", "1921x1080", "--movie", "m.mp4", "r"},
       "astrolume: --size with --movie needs an even width and height, not 1921x1080"},
      {{"--size", "1920x1081", "--movie", "m.mp4", "--record", "f", "r"},
       "astrolume: --size with --movie needs an even width and height, not 1920x1081"},
      {{"--fps", "0", "--movie", "m.mp4", "r"},
       "astrolume: --fps takes frames a second, 1 to 1000, not '0'"},
      {{"--fps", "30", "r"}, "astrolume: --fps needs --record or --movie"},
      {{"--fit=yes", "r"}, "astrolume: option '--fit' takes no value"},
      {{"--no-hud=1", "r"}, "astrolume: option '--no-hud' takes no value"},
      {{"r", "--view"}, "astrolume: option '--view' needs a value"},
      {{"--view=", "r"}, "astrolume: option '--view' needs a value"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.words);
    // Several rows start with the same option, so the second word is printed as well. Each row
    // must therefore have at least two words.
    EXPECT_EQ(line.action, Action::usageError) << c.words.front() << " " << c.words[1];
    EXPECT_EQ(line.error, c.error);
  }
}

// The map comes back as the text that was typed. In --columns=x=px only the first = parts the
// option from its value, which leaves x=px.
TEST(CommandLine, ColumnsTakeAMapAndNeedAFolder) {
  struct Case {
    std::vector<std::string> words;
    std::string columns, error;
  } cases[] = {
      {{"--columns", "x=2,y=3,z=4,m=8", "r"}, "x=2,y=3,z=4,m=8", ""},
      {{"r", "--columns=x=px"}, "x=px", ""},
      {{"r"}, "", ""},
      {{"--columns", "x=2"}, "", "astrolume: --columns needs a RUN_FOLDER"},
      {{"r", "--columns"}, "", "astrolume: option '--columns' needs a value"},
      {{"--columns", "--force", "r"}, "", "astrolume: option '--columns' needs a value"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.words);
    EXPECT_EQ(line.error, c.error) << c.words.front();
    // A refused line must leave columns empty: x=2 given without a folder is not handed back
    // beside the error.
    EXPECT_EQ(line.columns, c.error.empty() ? c.columns : "") << c.words.front();
  }
  EXPECT_NE(usageText().find("--columns MAP"), std::string::npos);
}
