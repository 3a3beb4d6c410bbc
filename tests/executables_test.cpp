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
        CommandRun version = RunCommand(dir, dir.Path(), program + " --version");
        EXPECT_EQ(version.code, 0);
        EXPECT_EQ(version.out, name + " (Varneth) " + kVersion + "\n");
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
            EXPECT_TRUE(fs::is_regular_file(prefix + "/share/man/man1/" + name + ".1.gz"));
        }
    }

    // Run from the install, in a folder that holds no production.
    const std::string empty = dir.File("elsewhere");
    fs::create_directories(empty);
    CommandRun version = RunCommand(dir, empty, prefix + "/bin/varneth --version");
    EXPECT_EQ(version.code, 0) << version.err;
    EXPECT_EQ(version.out, std::string("varneth (Varneth) ") + kVersion + "\n");
    CommandRun help = RunCommand(dir, empty, prefix + "/bin/varneth-far --help");
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: varneth-far pack ", 0), 0u) << help.out;

    // A tool's engine messages come in words from the installed language file.
    const std::string notFound = MessageStart(language, "txt_FilenotFound");
    ASSERT_FALSE(notFound.empty());
    CommandRun list = RunCommand(dir, empty, prefix + "/bin/varneth-far list missing.far");
    EXPECT_EQ(list.code, 1);
    EXPECT_NE(list.err.find(notFound + "missing.far"), std::string::npos) << list.err;

    // So do the player's: a headless run with nothing to play (it ends with
    // code 1 and says why), logged to errorlog.html, with settings of its own.
    const std::string runtime = dir.File("runtime"), config = dir.File("config");
    fs::create_directories(runtime);
    fs::create_directories(config);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    CommandRun play = RunCommand(dir, empty,
                                 "env XDG_RUNTIME_DIR='" + runtime + "' XDG_CONFIG_HOME='" + config +
                                     "' SDL_AUDIODRIVER=dummy " + prefix + "/bin/varneth --frames 1 --log --headless");
    EXPECT_EQ(play.code, 1) << play.err;
    EXPECT_NE(play.err.find("error: " + notFound + "data/scripts/scene.ini"), std::string::npos) << play.err;
    const std::string log = test::ReadFileText(empty + "/errorlog.html");
    EXPECT_NE(log.find(notFound + "data/scripts/scene.ini"), std::string::npos) << log;
}

} // namespace
} // namespace varneth
