// Every program as a user meets it: the command-line conventions shared by
// the player and all tools, and the tree `cmake --install` lays out (run
// from there, the programs find their language file in the install).
#include "resources/services.h"
#include "resources/text_table.h"
#include "resources/version.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace varneth {
namespace {

namespace fs = std::filesystem;

// "varneth,varneth-far,...": the player and every tool, as the build names them.
std::vector<std::string> Executables()
{
    std::vector<std::string> names;
    std::stringstream list(VARNETH_EXECUTABLES);
    for (std::string name; std::getline(list, name, ',');)
        if (!name.empty()) names.push_back(name);
    return names;
}

struct CommandRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs a shell command in cwd with its own stdout and stderr files. No
// display: nothing here may need one.
CommandRun RunCommand(const test::ScratchDir& dir, const std::string& cwd, const std::string& command)
{
    const std::string out = dir.File("out.txt"), err = dir.File("err.txt");
    const std::string line = "cd '" + cwd + "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen " +
                             command + " >'" + out + "' 2>'" + err + "' </dev/null";
    CommandRun run;
    const int status = std::system(line.c_str());
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = test::ReadFileText(out);
    run.err = test::ReadFileText(err);
    return run;
}

int LineCount(const std::string& text)
{
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

TEST(Executables, EveryProgramHelpsTellsItsVersionAndRefusesWrongUseInOneLine)
{
    test::ScratchDir dir;
    const std::vector<std::string> names = Executables();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "varneth");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string program = std::string(VARNETH_BINARY_DIR) + "/" + name;
        ASSERT_TRUE(fs::exists(program));
        // -h is the short form of --help, never a file name.
        for (const char* help : {"--help", "-h"}) {
            CommandRun run = RunCommand(dir, dir.Path(), program + " " + help);
            EXPECT_EQ(run.code, 0) << help << "\n" << run.err;
            EXPECT_EQ(run.out.rfind("Usage: " + name + " ", 0), 0u) << help << "\n" << run.out;
            EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
            EXPECT_EQ(run.err, "") << help;
        }
        // The version line first (help2man reads it), then the licence.
        CommandRun version = RunCommand(dir, dir.Path(), program + " --version");
        EXPECT_EQ(version.code, 0);
        EXPECT_EQ(version.out.rfind(name + " (Varneth) " + kVersion + "\n", 0), 0u) << version.out;
        EXPECT_NE(version.out.find("MIT licence"), std::string::npos) << version.out;
        EXPECT_EQ(version.err, "");

        for (const char* wrong : {"--no-such-option", "-q", "--help=yes"}) {
            CommandRun run = RunCommand(dir, dir.Path(), program + " " + wrong);
            EXPECT_EQ(run.code, 2) << wrong;
            EXPECT_EQ(run.out, "") << wrong;
            EXPECT_EQ(LineCount(run.err), 1) << wrong << "\n" << run.err;
            EXPECT_EQ(run.err.rfind(name + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(name + " --help"), std::string::npos) << run.err;
        }
        // Nothing above may leave a file behind (no folder called "--help").
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2) << "out and err only";
    }
}

// Every line any program prints for --help fits a terminal of 80 columns:
// the program's own help and each verb's.
TEST(Executables, HelpLinesFitEightyColumns)
{
    test::ScratchDir dir;
    std::vector<std::string> commands = Executables();
    for (const char* verb : {"pack", "list", "extract", "verify"}) commands.push_back(std::string("varneth-far ") + verb);
    for (const char* verb : {"config", "script", "image", "object", "check"})
        commands.push_back(std::string("varneth-inspect ") + verb);
    for (const std::string& command : commands) {
        for (const char* option : {" --help", " --version"}) {
            CommandRun run = RunCommand(dir, dir.Path(), std::string(VARNETH_BINARY_DIR) + "/" + command + option);
            EXPECT_EQ(run.code, 0) << command << option << "\n" << run.err;
            std::stringstream lines(run.out);
            int count = 0;
            for (std::string line; std::getline(lines, line); ++count)
                EXPECT_LE(line.size(), 80u) << command << option << ":\n" << line;
            EXPECT_GT(count, 0) << command << option;
        }
    }
}

// The player's help names every exit code it ends with.
TEST(Executables, PlayerHelpListsEveryExitCode)
{
    test::ScratchDir dir;
    CommandRun run = RunCommand(dir, dir.Path(), std::string(VARNETH_BINARY_DIR) + "/varneth --help");
    ASSERT_EQ(run.code, 0);
    const size_t section = run.out.find("\nExit status:\n");
    ASSERT_NE(section, std::string::npos) << run.out;
    const std::string codes = run.out.substr(section);
    for (const char* code : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  130 ", "\n  143 "})
        EXPECT_NE(codes.find(code), std::string::npos) << code << "\n" << codes;
}

// "--" ends the options: what follows is a name, even one that starts with "-".
TEST(Executables, DoubleDashLetsANameStartWithADash)
{
    test::ScratchDir dir;
    const std::string content = std::string(VARNETH_BINARY_DIR) + "/varneth-content";
    CommandRun refused = RunCommand(dir, dir.Path(), content + " -weird");
    EXPECT_EQ(refused.code, 2) << refused.err;
    CommandRun run = RunCommand(dir, dir.Path(), content + " -- -weird");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(dir.File("-weird/data/scripts/scene.ini")));
}

// The completion of varneth-inspect: its verbs, check among them, and after
// check the folders only (it takes a production's folder).
TEST(Executables, CompletionOffersCheckAndFoldersAfterIt)
{
    test::ScratchDir dir;
    const std::string script = std::string(VARNETH_BINARY_DIR) + "/packaging/varneth.bash-completion";
    ASSERT_TRUE(fs::is_regular_file(script));
    fs::create_directories(dir.File("work/production"));
    test::WriteFile(dir.File("work/notes.txt"), "x");
    struct Case {
        std::string words;  // the command line so far, the word being completed last
        std::string offered;
    } cases[] = {
        {"varneth-inspect ch", "check\n"},
        {"varneth-inspect ''", "config\nscript\nimage\nobject\ncheck\n"},
        {"varneth-inspect check ''", "production\n"},
        {"varneth-inspect check pro", "production\n"},
        {"varneth-inspect object no", "notes.txt\n"},
        {"varneth-far ''", "pack\nlist\nextract\nverify\n"},
    };
    for (const Case& c : cases) {
        const std::string command =
            "bash -c '. \"$0\"; eval \"COMP_WORDS=($1)\"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
            "_varneth_complete \"${COMP_WORDS[0]}\"; printf \"%s\\n\" \"${COMPREPLY[@]}\"' '" +
            script + "' \"" + c.words + "\"";
        CommandRun run = RunCommand(dir, dir.File("work"), command);
        EXPECT_EQ(run.code, 0) << c.words << "\n" << run.err;
        EXPECT_EQ(run.out, c.offered) << c.words;
    }
}

// The first words of a message from the language file, before its first
// format argument.
std::string MessageStart(const std::string& languageFile, const char* key)
{
    TextTable table;
    table.Load(languageFile.c_str());
    TextTable* previous = gTextTable;
    gTextTable = &table;
    std::string text = Text(key);
    gTextTable = previous;
    return text.substr(0, text.find('%'));
}

TEST(Executables, InstallLaysOutProgramsDataPagesCompletionsAndDesktopEntry)
{
    test::ScratchDir dir;
    const std::string prefix = dir.File("prefix");
    CommandRun install = RunCommand(dir, dir.Path(),
                             std::string("'") + VARNETH_CMAKE_COMMAND + "' --install '" + VARNETH_BINARY_DIR +
                                 "' --prefix '" + prefix + "'");
    ASSERT_EQ(install.code, 0) << install.out << install.err;

    const std::string language = prefix + "/share/varneth/language_eng.txt";
    EXPECT_TRUE(fs::is_regular_file(language));
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/icons/hicolor/scalable/apps/varneth.svg"));
    const std::string desktop = test::ReadFileText(prefix + "/share/applications/varneth.desktop");
    for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nExec=varneth %f\n", "\nIcon=varneth\n"})
        EXPECT_NE(desktop.find(line), std::string::npos) << line;
    for (const std::string& name : Executables()) {
        SCOPED_TRACE(name);
        const std::string program = prefix + "/bin/" + name;
        EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
        // The script bash-completion loads for this command registers it.
        const std::string completion = test::ReadFileText(prefix + "/share/bash-completion/completions/" + name);
        const size_t line = completion.rfind("\ncomplete ");
        ASSERT_NE(line, std::string::npos);
        std::stringstream words(completion.substr(line + 1));
        bool registered = false;
        for (std::string word; words >> word;) registered = registered || word == name;
        EXPECT_TRUE(registered) << completion.substr(line);
        if (VARNETH_MAN_PAGES) {
            // The page names the program with its own line, and tells the
            // exit codes and the licence.
            const std::string page = prefix + "/share/man/man1/" + name + ".1.gz";
            ASSERT_TRUE(fs::is_regular_file(page));
            CommandRun text = RunCommand(dir, dir.Path(), "gzip -dc '" + page + "'");
            EXPECT_NE(text.out.find(".SH NAME\n" + name + " \\- "), std::string::npos) << text.out.substr(0, 300);
            for (const char* part : {"Exit status", "MIT licence"})
                EXPECT_NE(text.out.find(part), std::string::npos) << part;
        }
    }

    // Run from the install, in a folder that holds no production.
    const std::string empty = dir.File("elsewhere");
    fs::create_directories(empty);
    CommandRun version = RunCommand(dir, empty, prefix + "/bin/varneth --version");
    EXPECT_EQ(version.code, 0) << version.err;
    EXPECT_EQ(version.out.rfind(std::string("varneth (Varneth) ") + kVersion + "\n", 0), 0u) << version.out;
    CommandRun help = RunCommand(dir, empty, prefix + "/bin/varneth-far --help");
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: varneth-far pack ", 0), 0u) << help.out;

    // A tool's engine messages come in words from the installed language file.
    const std::string notFound = MessageStart(language, "txt_FilenotFound");
    ASSERT_FALSE(notFound.empty());
    CommandRun list = RunCommand(dir, empty, prefix + "/bin/varneth-far list missing.far");
    EXPECT_EQ(list.code, 1);
    EXPECT_NE(list.err.find(notFound + "missing.far"), std::string::npos) << list.err;

    // So do the player's: a headless run whose settings name a folder with
    // nothing to play (it ends with code 1 and says why), logged to
    // errorlog.html, with settings of its own.
    const std::string runtime = dir.File("runtime"), config = dir.File("config"), home = dir.File("home");
    fs::create_directories(runtime);
    fs::create_directories(home);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    test::WriteFile(config + "/varneth/settings.ini", "path = " + empty + "\n");
    const std::string player = "env -u XDG_PICTURES_DIR HOME='" + home + "' XDG_RUNTIME_DIR='" + runtime +
                               "' XDG_CONFIG_HOME='" + config + "' SDL_AUDIODRIVER=dummy " + prefix + "/bin/varneth ";
    CommandRun play = RunCommand(dir, empty, player + "--frames 1 --log --headless");
    EXPECT_EQ(play.code, 1) << play.err;
    EXPECT_NE(play.err.find("varneth: error: " + notFound + "data/scripts/scene.ini"), std::string::npos) << play.err;
    const std::string log = test::ReadFileText(empty + "/errorlog.html");
    EXPECT_NE(log.find(notFound + "data/scripts/scene.ini"), std::string::npos) << log;
    fs::remove(empty + "/errorlog.html");
    fs::remove(config + "/varneth/settings.ini");

    // With the sample production built, the install carries it, and the
    // player started where there is none (as from the desktop) plays it,
    // saving its pictures in the user's pictures folder, never in the
    // install or where it was started.
    if (!fs::is_regular_file(std::string(VARNETH_BINARY_DIR) + "/production/invitation.far")) return;
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/varneth/invitation.far"));
    const int installedFiles = static_cast<int>(
        std::distance(fs::recursive_directory_iterator(prefix), fs::recursive_directory_iterator()));
    CommandRun demo = RunCommand(dir, empty, player + "--headless --capture --frames 2");
    EXPECT_EQ(demo.code, 0) << demo.err;
    for (const char* shot : {"shot0.bmp", "shot1.bmp"})
        EXPECT_TRUE(fs::is_regular_file(home + "/Pictures/varneth/screenshots/" + shot)) << shot << "\n" << demo.err;
    EXPECT_TRUE(fs::is_empty(empty));
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(prefix), fs::recursive_directory_iterator()),
              installedFiles);
    // The pictures folder the user's user-dirs.dirs names.
    test::WriteFile(config + "/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    demo = RunCommand(dir, empty, player + "--headless --capture --frames 1");
    EXPECT_EQ(demo.code, 0) << demo.err;
    EXPECT_TRUE(fs::is_regular_file(home + "/Bilder/varneth/screenshots/shot0.bmp")) << demo.err;
}

} // namespace
} // namespace varneth
