// File access layer, text table, error log, log window and script reader.
#include "resources/error_log.h"
#include "resources/file_reader.h"
#include "resources/file_writer.h"
#include "resources/json_writer.h"
#include "resources/log_window_channel.h"
#include "resources/log_window_viewer.h"
#include "resources/option_parser.h"
#include "resources/safe_format.h"
#include "resources/script_file.h"
#include "resources/services.h"
#include "resources/text_table.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace varneth {
namespace {

// Collects each line ReadLine delivers into a string. The buffer has at least one element so
// data() stays valid for a limit of 0 or less. The limit goes to ReadLine unchanged, so limit 1
// leaves room for nothing but the terminator.
std::vector<std::string> ReadAllLines(FileReader& reader, int limit)
{
    std::vector<char> line(static_cast<size_t>(limit > 0 ? limit : 1));
    std::vector<std::string> lines;
    while (reader.ReadLine(line.data(), limit)) lines.push_back(line.data());
    return lines;
}

// ---------------------------------------------------------------- FileReader

TEST(FileReader, LoneCarriageReturnKeepsNextLine)
{
    // Seven bytes: A, CR, B, C, CR, LF, D. The size passed is 7, so the array's own terminating
    // zero is never part of the file.
    const char bytes[] = "A\rBC\r\nD";
    FileReader reader("mem", bytes, 7);
    char line[256];
    std::vector<std::string> lines;
    while (reader.ReadLine(line, sizeof line)) lines.push_back(line);
    // A lone CR ends a line just as LF does, and CR LF counts as one line end, so the result is
    // three lines rather than four.
    EXPECT_EQ(lines, (std::vector<std::string>{"A", "BC", "D"}));
}

TEST(FileReader, MemoryLineReaderSplitsAndEndsLines)
{
    const std::string longLine(300, 'x');
    // what labels the case, bytes is the whole file, limit is the buffer size handed to ReadLine,
    // and lines is the expected output, with no line ends in it.
    struct Case {
        const char* what;
        std::string bytes;
        int limit;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF pair", "A\r\nB", 256, {"A", "B"}},
        {"trailing CR LF", "A\r\nB\r\n", 256, {"A", "B"}},
        {"last line without line end is delivered", "one\ntwo", 256, {"one", "two"}},
        {"blank lines count", "\n\nz\n", 256, {"", "", "z"}},
        {"empty file", "", 256, {}},
        {"300 characters with limit 256", longLine + "\n", 256, {std::string(255, 'x'), std::string(45, 'x')}},
        {"limit 2 keeps one character per line", "abc", 2, {"a", "b", "c"}},
        {"limit 1 has no room and reads nothing", "abc", 1, {}},
    };
    // Worked case: 300 x's under limit 256 give 255 characters plus the terminator in the first
    // line. The remaining 45 then come as a second line, and the LF after them ends that line.
    for (const Case& c : cases) {
        FileReader reader("mem", c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(ReadAllLines(reader, c.limit), c.lines) << c.what;
    }
}

// Read counts whole elements only. At offset 8 of a 10-byte file, asking for four 2-byte elements
// yields 1 element and moves the position to 10. A read at the end then yields 0.
TEST(FileReader, MemoryReadReturnsWholeElementsAndSeekClamps)
{
    // The array holds 100 bytes but the reader is told 10, so reads stop at 10 even though more
    // memory follows.
    uint8_t bytes[100] = {};
    FileReader reader("mem", bytes, 10);
    reader.Seek(8, 0);
    uint8_t buffer[8];
    EXPECT_EQ(reader.Read(buffer, 2, 4), 1u);
    EXPECT_EQ(reader.Tell(), 10);
    EXPECT_EQ(reader.Read(buffer, 1, 1), 0u);

    FileReader big("mem", bytes, 100);
    // origin uses the fseek numbering: 0 from the start, 1 from the current position, 2 from the
    // end. The cases run in order on one reader, so each relative seek starts where the previous
    // one left off.
    struct Case {
        long offset;
        int origin;
        long position;
    } cases[] = {{-4, 2, 96}, {4, 2, 100}, {-5, 0, 0}, {LONG_MAX, 1, 100}, {LONG_MIN, 1, 0}, {50, 0, 50}};
    // Traced: from the end, -4 gives 96 and +4 clamps to 100. From the start, -5 clamps to 0.
    // LONG_MAX from 0 clamps to 100 without overflowing, LONG_MIN from 100 clamps to 0, and 50
    // from the start gives 50.
    for (const Case& c : cases) {
        // Seek reports success (0) even when it had to clamp the position.
        EXPECT_EQ(big.Seek(c.offset, c.origin), 0);
        EXPECT_EQ(big.Tell(), c.position) << c.offset << " from " << c.origin;
    }
}

// A reader on a path that does not exist is empty. ReadLine returns null, Read returns 0, Seek
// returns -1, and exactly one error naming the path is logged.
TEST(FileReader, MissingFileLogsAndReadsNothing)
{
    test::TextTableScope texts;
    test::LogCapture log;
    FileReader reader("no/such/file.bin", true);
    EXPECT_TRUE(reader.IsEmpty());
    char line[16];
    EXPECT_EQ(reader.ReadLine(line, sizeof line), nullptr);
    EXPECT_EQ(reader.Read(line, 1, 4), 0u);
    EXPECT_EQ(reader.Seek(0, 0), -1);
    EXPECT_EQ(log.ErrorCount(), 1);
    EXPECT_TRUE(log.Contains("no/such/file.bin")) << log.Dump();
}

// The boundary is inclusive. A file of exactly kMaxLoadSize bytes is loaded into memory, while one
// byte more is streamed. A streamed reader is still not empty and reports the full size.
TEST(FileReader, FilesUpTo16MiBAreHeldInMemoryLargerOnesStreamed)
{
    test::ScratchDir dir;
    std::string exact = dir.File("exact.bin"), over = dir.File("over.bin");
    test::WriteFile(exact, std::string(FileReader::kMaxLoadSize, 'a'));
    test::WriteFile(over, std::string(FileReader::kMaxLoadSize + 1, 'b'));
    FileReader a(exact.c_str(), true), b(over.c_str(), true);
    EXPECT_TRUE(a.InMemory());
    EXPECT_FALSE(b.InMemory());
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_EQ(b.Size(), FileReader::kMaxLoadSize + 1);
}

// ---------------------------------------------------------------- FileWriter

TEST(FileWriter, WholeFileAppearsOnlyWhenEveryByteWasWritten)
{
    // For every case, the file named by the case either holds all 100000 bytes or keeps its
    // earlier content. No file with kPartSuffix may remain afterwards, whether the write succeeded
    // or failed.
    test::ScratchDir dir;
    const std::string old = "an earlier file under the name";
    const std::string bytes(100000, 'x');
    struct Case {
        const char* name;
        bool buffered;
        long sizeLimit;     // 0: none
        const char* path;   // under the scratch folder
        bool ok;
        int error;
    };
    // Traced: 100 blocks of 1000 bytes are written. A 30000-byte limit refuses the 31st block. A
    // 99999-byte limit lets 99 blocks through and refuses the last byte of the hundredth, so a
    // failure at the very end still leaves the earlier file in place.
    const Case cases[] = {
        {"written", true, 0, "out.bin", true, 0},
        {"written unbuffered", false, 0, "out.bin", true, 0},
        {"disk full", true, 30000, "out.bin", false, EFBIG},
        {"disk full unbuffered", false, 30000, "out.bin", false, EFBIG},
        {"disk full at the last block", true, 99999, "out.bin", false, EFBIG},
        {"no such folder", true, 0, "missing/out.bin", false, ENOENT},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(c.path);
        std::error_code ec;
        // Clears what an earlier case left. The error_code form keeps a missing file from
        // throwing.
        std::filesystem::remove(path, ec);
        // An earlier file exists only where its folder exists. The ENOENT case therefore has none
        // to compare with.
        if (std::filesystem::exists(std::filesystem::path(path).parent_path())) test::WriteFile(path, old);
        bool closed = false;
        int error = 0;
        {
            // limit is declared before writer, so it is destroyed after it. Any work the writer
            // does in its destructor therefore still runs under the size limit.
            std::unique_ptr<test::FileSizeLimit> limit;
            if (c.sizeLimit > 0) limit = std::make_unique<test::FileSizeLimit>(c.sizeLimit);
            FileWriter writer(path.c_str(), c.buffered, true);
            for (size_t at = 0; at < bytes.size(); at += 1000) writer.Write(bytes.data() + at, 1, 1000);
            // Close's result and Error are taken inside the block, while the writer still exists.
            closed = writer.Close();
            error = writer.Error();
            EXPECT_EQ(writer.Failed(), !c.ok) << c.name;
        }
        EXPECT_EQ(closed, c.ok) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(std::filesystem::exists(path + FileWriter::kPartSuffix)) << c.name;
        if (c.ok) {
            EXPECT_EQ(test::ReadFileText(path), bytes) << c.name;
        } else if (c.error != ENOENT) {
            EXPECT_EQ(test::ReadFileText(path), old) << c.name << ": the earlier file must stay as it was";
        }
    }
}

TEST(FileWriter, RefusedWritesFailTheWriter)
{
    // A device that is always full, written in place: small writes wait in
    // the C library's buffer and meet it when the writer closes.
    for (bool buffered : {false, true}) {
        // /dev/full refuses every write with ENOSPC, both for the unbuffered writer and through
        // the C library's buffer at Close.
        FileWriter writer("/dev/full", buffered);
        const char data[64] = {};
        writer.Write(data, 1, sizeof data);
        EXPECT_FALSE(writer.Close()) << buffered;
        EXPECT_TRUE(writer.Failed()) << buffered;
        EXPECT_EQ(writer.Error(), ENOSPC) << buffered;
        // Once failed, Write returns 0 and does not try again.
        EXPECT_EQ(writer.Write(data, 1, sizeof data), 0u) << "a failed writer writes nothing more";
    }
    // A name longer than the writer takes is refused rather than cut.
    test::ScratchDir dir;
    // The scratch folder prefix plus kNameSize characters is longer than kNameSize. The writer
    // therefore refuses the name with ENAMETOOLONG instead of opening a cut-down path.
    const std::string longName = dir.File(std::string(FileWriter::kNameSize, 'n'));
    FileWriter tooLong(longName.c_str(), true, true);
    EXPECT_FALSE(tooLong.IsOpen());
    EXPECT_FALSE(tooLong.Close());
    EXPECT_EQ(tooLong.Error(), ENAMETOOLONG);
}

// ---------------------------------------------------------------- SafeFormat

TEST(SafeFormat, MissingArgumentsPrintNothingAndPercentNIsDropped)
{
    char out[64];
    FormatArg args[] = {MakeFormatArg(7)};
    // Only one argument is supplied. %d takes 7, while %s and %.02f find nothing and print
    // nothing, and %n never writes back, so only the literal text remains.
    SafeFormat(out, sizeof out, "a%d b%s c%n d%.02f", args, 1);
    EXPECT_STREQ(out, "a7 b c d");
}

// Each conversion prints its argument by the argument's own type, whatever letter the format uses.
TEST(SafeFormat, LanguageFileFormatsCannotMisuseArguments)
{
    struct Case {
        const char* format;
        FormatArg arg;
        const char* expected;
    } cases[] = {
        {"[%s]", MakeFormatArg(42), "[42]"},
        {"[%d]", MakeFormatArg("text"), "[text]"},
        {"[%d]", MakeFormatArg(std::nan("")), "[0]"},
        {"[%d]", MakeFormatArg(1e300), "[9223372036854775807]"},
        {"[%.1f]", MakeFormatArg(3), "[3.0]"},
        {"[%5d]", MakeFormatArg(7), "[    7]"},
        {"[%999999999d]", MakeFormatArg(7), "[]"},  // absurd width: dropped, not padded
        {"[%.9999s]", MakeFormatArg("abc"), "[]"},
        {"[%*d]", MakeFormatArg(7), "[d]"},
        {"[%", MakeFormatArg(7), "["},
        {"[%%]", MakeFormatArg(7), "[%]"},
    };
    // Traced: NaN under %d prints 0, and 1e300 clamps to the largest 64-bit value. An int under
    // %.1f prints 3.0. A '*' width is not taken, so "%*" vanishes and the 'd' stays as text. A
    // lone trailing % vanishes, and %% prints one %.
    for (const Case& c : cases) {
        char out[64];
        SafeFormat(out, sizeof out, c.format, &c.arg, 1);
        EXPECT_STREQ(out, c.expected) << c.format;
    }
    char small[4];
    FormatArg text = MakeFormatArg("abcdef");
    // The 4-byte buffer holds three characters and the terminator. The return value is the 3
    // characters actually stored, not the 6 of the argument.
    EXPECT_EQ(SafeFormat(small, sizeof small, "%s", &text, 1), 3u);
    EXPECT_STREQ(small, "abc");
}

// ---------------------------------------------------------------- TextTable

TEST(TextTable, ParsesDefineLinesAndIgnoresTheRest)
{
    // Only lines beginning exactly with "#define" followed by blank or tab define a key. Texts
    // shorter than three characters are not stored. Leading blanks of a text are dropped and
    // trailing ones are kept. A second definition of a key loses to the first.
    test::TextTableScope texts(
        "#define txt_OpenArchive Opening archive\n"
        "#definetxt_NoBlank Glued to define\n"
        "#define txt_TwoChars ab\n"
        "#define txt_ThreeChars abc\n"
        "#define txt_KeyOnly\n"
        " #define txt_Indented Not in the first column\n"
        "#define\ttxt_Tabs\t  \"quoted\"  inner  blanks  \r\n"
        "#define txt_Twice first\n"
        "#define txt_Twice second\n"
        "#define txt_LoneCr one\r#define txt_AfterCr two\n"
        "#define txt_LastLine without line end");
    test::LogCapture log;
    struct Case {
        const char* key;
        const char* text;
    } cases[] = {
        {"txt_OpenArchive", "Opening archive"},
        {"txt_ThreeChars", "abc"},
        {"txt_Tabs", "\"quoted\"  inner  blanks  "},
        {"txt_Twice", "first"},
        {"txt_LoneCr", "one"},
        {"txt_AfterCr", "two"},
        {"txt_LastLine", "without line end"},
        {"txt_NoBlank", ""},
        {"txt_TwoChars", ""},
        {"txt_KeyOnly", ""},
        {"txt_Indented", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(Text(c.key), c.text) << c.key;
    // The four lookups that find nothing (NoBlank, TwoChars, KeyOnly, Indented) each log one error
    // and return an empty string.
    EXPECT_EQ(log.ErrorCount(), 4);
    EXPECT_TRUE(log.Contains("Error: Text \"txt_KeyOnly\" not found!!!")) << log.Dump();
}

TEST(TextTable, EveryLanguageLineIsValidAndSorted)
{
    // Reads the shipped English language file through the same line reader and line limit that the
    // table uses.
    std::string text = test::ReadFileText(std::string(VARNETH_SOURCE_DIR) + "/data/languages/language_eng.txt");
    FileReader reader("language", text.data(), static_cast<int32_t>(text.size()));
    std::vector<std::string> lines = ReadAllLines(reader, TextTable::kLineLimit);
    test::TextTableScope texts(text);
    test::LogCapture log;
    std::string previous;
    for (const std::string& line : lines) {
        // An ASSERT stops at the first line that does not start "#define txt_". The file must
        // therefore contain define lines only, with no blank or comment lines.
        ASSERT_EQ(line.rfind("#define txt_", 0), 0u) << line;
        // The key runs from offset 8, just past "#define ", to the next blank. With no blank, find
        // gives npos and substr takes the rest of the line.
        std::string key = line.substr(8, line.find(' ', 8) - 8);
        // A strict less-than against the previous key demands ascending order and rules out
        // duplicates. The empty string sorts before the first key.
        EXPECT_LT(previous, key) << "not sorted or duplicate";
        // Each text must have survived the three-character minimum. A failed lookup would also
        // show up as an error at the end.
        EXPECT_GE(strlen(Text(key.c_str())), 3u) << key;
        previous = key;
    }
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

// ---------------------------------------------------------------- ErrorLog

TEST(ErrorLog, HtmlFileHasOpeningMessageAndClosingLines)
{
    test::ScratchDir dir;
    std::string base = dir.File("errorlog");
    {
        // The log's destructor writes the closing lines, so the file is read only after this block
        // ends.
        ErrorLog log(base.c_str(), true, false);
        log.Error("File not found");
        log.Info("info %d", 1);
        log.Green("gl");
        log.Error("%s", std::string(400, 'y').c_str());
    }
    std::string expected =
        "<html>\r\n<head>\r\n<title>Varneth-Errorlog</title>\r\n</head>\r\n<body bgcolor=#000000>\r\n"
        "<font color=#ff6060> File not found <br></font>\r\n"
        "<font color=#ffffff> info 1 <br></font>\r\n"
        "<font color=#60ff60> gl <br></font>\r\n";
    // A line longer than the 256-byte line buffer is cut to 255 characters.
    std::string cut = "<font color=#ff6060> " + std::string(400, 'y');
    // The 255 characters include the "<font ...> " prefix, so the cut line loses its "<br></font>"
    // and its CR LF, and "</body>" follows it directly.
    expected += cut.substr(0, 255);
    expected += "</body>\r\n</html>\r\n";
    EXPECT_EQ(test::ReadFileText(base + ".html"), expected);
}

TEST(ErrorLog, EmptyBaseNameWritesNoFile)
{
    test::ScratchDir dir;
    // Working inside the scratch folder means a stray ".html" from the empty base name would land
    // where the check looks.
    dir.ChangeInto();
    {
        ErrorLog log("", true, false);
        EXPECT_FALSE(log.FileOutput());
        log.Error("nothing");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File(".html")));
}

// The console: one line per message from the chosen level up, tagged and
// prefixed with the places pushed (outermost first), or with the program's
// name where there is no place; the HTML line carries the places too.
TEST(ErrorLog, ConsoleLinesNameThePlaceAndTheLevel)
{
    // minimum is the lowest level printed. program, when given, prefixes only the error line that
    // has no place; the other unplaced lines stay bare.
    struct Case {
        LogLevel minimum;
        const char* program;
        std::string expected;
    } cases[] = {
        {LogLevel::Error, nullptr,
         "error: plain failure\n"
         "data/scripts/scene.ini:6: error: Unknown command\n"
         "data/scripts/scene.ini:7: data/objects/a.fob: error: File not found: t.bmp\n"},
        {LogLevel::Yellow, nullptr,
         "error: plain failure\n"
         "data/scripts/scene.ini:6: error: Unknown command\n"
         "data/scripts/scene.ini:6: warning: odd value\n"
         "data/scripts/scene.ini:7: data/objects/a.fob: error: File not found: t.bmp\n"},
        {LogLevel::Info, nullptr,
         "reading\n"
         "error: plain failure\n"
         "data/scripts/scene.ini:6: error: Unknown command\n"
         "data/scripts/scene.ini:6: warning: odd value\n"
         "found\n"
         "data/scripts/scene.ini:7: data/objects/a.fob: error: File not found: t.bmp\n"},
        {LogLevel::Info, "varneth",
         "reading\n"
         "varneth: error: plain failure\n"
         "data/scripts/scene.ini:6: error: Unknown command\n"
         "data/scripts/scene.ini:6: warning: odd value\n"
         "found\n"
         "data/scripts/scene.ini:7: data/objects/a.fob: error: File not found: t.bmp\n"},
    };
    test::ScratchDir dir;
    for (const Case& c : cases) {
        const std::string consolePath = dir.File("console.txt");
        FILE* console = fopen(consolePath.c_str(), "w");
        ASSERT_NE(console, nullptr);
        const std::string base = dir.File("log");
        {
            ErrorLog log(base.c_str(), true, false);
            // Console output goes to a real file, so each case's exact text can be compared.
            log.SetConsole(console, c.minimum, c.program);
            ErrorLog* previous = gErrorLog;
            // The log is the global one only for this block. The previous pointer is restored
            // before the log is destroyed.
            gErrorLog = &log;
            log.Info("reading");
            log.Error("plain failure");
            {
                LogScope script("data/scripts/scene.ini", 6);
                log.Error("Unknown command");
                log.Yellow("odd value");
                log.Green("found");  // no place for lower levels
                script.SetLine(7);
                LogScope object("data/objects/a.fob");
                log.Error("File not found: %s", "t.bmp");
            }
            // The empty error prints no line but still counts. Plain failure, Unknown command,
            // File not found and this one make the four errors checked below.
            log.Error("%s", "");  // an empty message prints no line
            gErrorLog = previous;
            EXPECT_EQ(log.ErrorCount(), 4);
            EXPECT_EQ(log.WarningCount(), 1);
        }
        fclose(console);
        EXPECT_EQ(test::ReadFileText(consolePath), c.expected);
        // The HTML line carries both places but no "error:" tag.
        EXPECT_NE(test::ReadFileText(base + ".html").find(
                      "<font color=#ff6060> data/scripts/scene.ini:7: data/objects/a.fob: File not found: t.bmp <br>"),
                  std::string::npos);
    }
}

TEST(ErrorLog, WarningsAndErrorsWithoutALanguageFileShowTheirKey)
{
    test::LogCapture log;
    // No text table is loaded. An error or warning then shows its key with its arguments in
    // parentheses, separated by ", ". An Info entry is recorded with empty text.
    ASSERT_EQ(gTextTable, nullptr);
    LogText(LogLevel::Error, "txt_FilenotFound", "x.bmp");
    LogText(LogLevel::Yellow, "txt_SceneFull", 3, 32, "a.fob");
    LogText(LogLevel::Error, "txt_ChannelError");
    LogText(LogLevel::Info, "txt_LoadBMP", "x.bmp");
    ASSERT_EQ(log.Entries().size(), 4u);
    EXPECT_EQ(log.Entries()[0].text, "txt_FilenotFound (x.bmp)");
    EXPECT_EQ(log.Entries()[1].text, "txt_SceneFull (3, 32, a.fob)");
    EXPECT_EQ(log.Entries()[2].text, "txt_ChannelError");
    EXPECT_EQ(log.Entries()[3].text, "");
}

// ---------------------------------------------------------------- Log window

// Gives each test run its own channel names so parallel runs and a real
// viewer of the same user do not meet.
struct ChannelScope {
    // The name joins the process id and a per-process counter, so each scope within a run and each
    // parallel run gets its own channel.
    ChannelScope()
    {
        char base[64];
        snprintf(base, sizeof base, "/varneth-logwindow-test-%d-%d", static_cast<int>(getpid()), counter++);
        name = base;
        SetLogWindowChannelBase(base);
    }
    ~ChannelScope() { SetLogWindowChannelBase(nullptr); }
    std::string name;
    // A plain int counter: scopes are created one after another on the test thread.
    static inline int counter = 0;
};

TEST(LogWindow, RecordLayoutIsLittleEndianWithTextAtEight)
{
    // type 2, colour 0xff6060, empty text.
    LogWindowRecord record = {2, 0xff6060, {}};
    // snprintf cuts the 300 q's to fit the text field with its terminator.
    snprintf(record.text, sizeof record.text, "%s", std::string(300, 'q').c_str());
    uint8_t bytes[kLogRecordSize];
    EncodeLogRecord(record, bytes);
    // Little-endian: type 2 as four bytes, then colour 0xff6060 with its lowest byte first (0x60,
    // 0x60, 0xff, 0x00).
    const uint8_t head[8] = {2, 0, 0, 0, 0x60, 0x60, 0xff, 0};
    EXPECT_EQ(memcmp(bytes, head, 8), 0);
    EXPECT_EQ(bytes[8 + 254], 'q');
    EXPECT_EQ(bytes[8 + 255], 0);
    memset(bytes + 8, 'z', kLogTextSize);  // an unterminated text from the other side
    LogWindowRecord back;
    // The text field is all 'z' with no terminator. Decoding must still end the string, keeping
    // 255 characters.
    DecodeLogRecord(bytes, &back);
    EXPECT_EQ(back.type, 2u);
    EXPECT_EQ(back.colour, 0xff6060u);
    EXPECT_EQ(strlen(back.text), 255u);
}

TEST(LogWindow, WithoutViewerNothingIsSentAndNothingWaits)
{
    ChannelScope channel;
    auto start = std::chrono::steady_clock::now();
    // The third argument enables the log window. With no viewer having created the channel, 50
    // errors must finish within 400 ms, so nothing blocks waiting for one.
    ErrorLog log("", false, true);
    for (int i = 0; i < 50; ++i) log.Error("message %d", i);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
}

TEST(LogWindow, ViewerThreadReceivesEveryMessageInOrder)
{
    ChannelScope channel;
    LogWindowViewer viewer;
    ASSERT_TRUE(viewer.Create());
    std::mutex mutex;
    std::vector<LogWindowRecord> records;
    std::atomic<bool> stop{false};
    // Receives records with a 20 ms timeout, so the thread notices stop within about that time. A
    // return of 1 means a record arrived.
    std::thread thread([&] {
        LogWindowRecord record;
        while (!stop) {
            if (viewer.Receive(&record, 20) == 1) {
                std::lock_guard<std::mutex> lock(mutex);
                records.push_back(record);
            }
        }
    });
    // Waits until the newest record satisfies done (five seconds at most).
    auto waitFor = [&](auto done) {
        // 500 rounds of 10 ms give the five-second bound. Only the newest record is tested, under
        // the same mutex the receiver uses.
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!records.empty() && done(records.back())) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    {
        // The log is built after the viewer created the channel, so it connects. Leaving the block
        // disconnects it before the thread is stopped.
        ErrorLog log("", false, true);
        // The two connection records may overtake each other; wait for the last.
        EXPECT_TRUE(waitFor([](const LogWindowRecord& r) { return r.type == 1; }));
        log.Error("first %d", 1);
        EXPECT_TRUE(waitFor([](const LogWindowRecord& r) { return r.type == 2; }));
        // 300 g's arrive as 255, the text field's capacity.
        log.Green("%s", std::string(300, 'g').c_str());
        EXPECT_TRUE(waitFor([](const LogWindowRecord& r) { return r.colour == kColourGreen; }));
    }
    stop = true;
    thread.join();
    // The first record comes from connecting (type 0 or 1). The last two must be the two messages
    // in the order they were sent.
    ASSERT_GE(records.size(), 3u);
    EXPECT_LE(records[0].type, 1u);
    const LogWindowRecord& first = records[records.size() - 2];
    const LogWindowRecord& second = records[records.size() - 1];
    EXPECT_EQ(first.type, 2u);
    EXPECT_EQ(first.colour, kColourError);
    EXPECT_STREQ(first.text, "first 1");
    EXPECT_EQ(second.type, 2u);
    EXPECT_EQ(std::string(second.text), std::string(255, 'g'));
}

TEST(LogWindow, ChannelOfAnotherModeIsRefused)
{
    ChannelScope channel;
    LogWindowViewer viewer;
    ASSERT_TRUE(viewer.Create());
    // A first open of a channel the viewer created succeeds, and that channel is then closed
    // again.
    LogWindowChannel* open = OpenLogWindowChannel();
    EXPECT_NE(open, nullptr);
    CloseLogWindowChannel(open);
    char name[128];
    ASSERT_TRUE(LogWindowChannelName(name, sizeof name, "-mapping"));
    int fd = shm_open(name, O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // The mapping is changed to 0644, readable by others. From then on OpenLogWindowChannel must
    // refuse it.
    fchmod(fd, 0644);  // readable by others: not a channel the engine trusts
    close(fd);
    EXPECT_EQ(OpenLogWindowChannel(), nullptr);
}

TEST(LogWindow, LineCarriesColourOnlyWhenAskedAndNeutralisesControlCharacters)
{
    LogWindowRecord record = {2, 0x60ff60, {}};
    // The text carries ESC and BEL control bytes.
    snprintf(record.text, sizeof record.text, "ok\x1b]0;title\x07 done");
    char line[512];
    // Colour 0x60ff60 becomes the 24-bit escape with 96;255;96. Each control byte becomes '?', a
    // reset escape follows the text, and a line feed ends the line.
    FormatLogRecord(record, true, line, sizeof line);
    EXPECT_STREQ(line, "\x1b[38;2;96;255;96mok?]0;title? done\x1b[0m\n");
    FormatLogRecord(record, false, line, sizeof line);
    EXPECT_STREQ(line, "ok?]0;title? done\n");
}

// Reads from fd until text appears or two seconds pass.
bool ReadUntil(int fd, std::string* output, const std::string& text)
{
    // 200 polls of 10 ms give the two-second bound. End of file or a read error stops the loop
    // early.
    for (int i = 0; i < 200 && output->find(text) == std::string::npos; ++i) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buffer[512];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        output->append(buffer, static_cast<size_t>(n));
    }
    return output->find(text) != std::string::npos;
}

// The viewer writes colour escapes to a terminal only: a pipe (a pager, a
// file, grep) gets the plain lines.
TEST(LogWindow, ViewerProgramColoursATerminalNotAPipeAndCleansUpOnCtrlC)
{
    std::string program = std::string(VARNETH_BINARY_DIR) + "/varneth-logview";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "varneth-logview not built";
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        ChannelScope channel;
        // The child's stdout and the end this test reads.
        int childOut = -1, readEnd = -1;
        if (terminal) {
            // The pseudo-terminal master is read by the test, and the slave opened from ptsname
            // becomes the child's stdout. O_NOCTTY keeps the test from taking it as its
            // controlling terminal.
            readEnd = posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(readEnd, 0);
            ASSERT_EQ(grantpt(readEnd), 0);
            ASSERT_EQ(unlockpt(readEnd), 0);
            childOut = open(ptsname(readEnd), O_RDWR | O_NOCTTY);
        } else {
            int pipeFds[2];
            ASSERT_EQ(pipe(pipeFds), 0);
            readEnd = pipeFds[0];
            childOut = pipeFds[1];
        }
        ASSERT_GE(childOut, 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // In the child, stdout becomes childOut, the read end is closed, and the viewer runs on
        // this scope's channel. _exit(127) ends the child if exec fails, without running the test
        // process's exit handlers.
        if (child == 0) {
            dup2(childOut, 1);
            close(readEnd);
            execl(program.c_str(), program.c_str(), "--channel", channel.name.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent's copy is closed so that the child holds the only writing end.
        close(childOut);
        LogWindowChannel* probe = nullptr;
        // The viewer creates the channel after starting. Polling for up to five seconds confirms
        // it exists before the log connects, and the probe is closed at once.
        for (int i = 0; i < 500 && !probe; ++i) {
            probe = OpenLogWindowChannel();
            if (!probe) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(probe, nullptr) << "viewer did not create the channel";
        CloseLogWindowChannel(probe);
        std::string output;
        {
            ErrorLog log("", false, true);
            log.Error("File not found: %s", "a.bin");
            EXPECT_TRUE(ReadUntil(readEnd, &output, "a.bin"));
            log.Info("second line");
            EXPECT_TRUE(ReadUntil(readEnd, &output, "second line"));
        }
        // SIGINT stands for Ctrl-C. The viewer must exit with status 0, and afterwards neither its
        // mapping nor the channel may still open.
        kill(child, SIGINT);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(readEnd);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (terminal) {
            // The terminal turns each line feed into CR LF.
            EXPECT_NE(output.find("\x1b[38;2;255;96;96mFile not found: a.bin\x1b[0m\r\n"), std::string::npos)
                << output;
            EXPECT_NE(output.find("\x1b[38;2;255;255;255msecond line\x1b[0m\r\n"), std::string::npos) << output;
        } else {
            EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
            EXPECT_NE(output.find("File not found: a.bin\nsecond line\n"), std::string::npos) << output;
        }
        char name[128];
        ASSERT_TRUE(LogWindowChannelName(name, sizeof name, "-mapping"));
        EXPECT_LT(shm_open(name, O_RDONLY, 0), 0) << "mapping left behind";
        EXPECT_EQ(OpenLogWindowChannel(), nullptr);
    }
}

// ---------------------------------------------------------------- ScriptFile

// The command set used by the script cases: shaped like the engine's scripts.
struct ScriptFixture {
    ScriptFile script;
    int setMenu, setFogging, setCamera, addObject, flag;

    ScriptFixture()
    {
        using P = ParamType;
        // Exactly five commands are reserved for the five below. AddCommand refuses one beyond the
        // reservation, as a later test shows.
        script.ReserveCommands(5);
        setMenu = script.AddCommand("SetMenu", {P::Bool, P::Int, P::Int});
        setFogging = script.AddCommand("SetFogging", {P::Bool, P::Bool, P::Int, P::Int, P::Float});
        setCamera = script.AddCommand("SetCameraProperties", {P::Float, P::Float, P::Float});
        addObject = script.AddCommand("AddObject", {P::String, P::Float, P::Int});
        flag = script.AddCommand("Flag", {});
    }

    bool Compile(const std::string& text, int maxLines)
    {
        // The memory reader's name "script.ini" is the file name that appears in every logged
        // error.
        FileReader file("script.ini", text.data(), static_cast<int32_t>(text.size()));
        return script.CompileReader(&file, maxLines);
    }

    // Records as "Name(v,v,...)" lines, parameters printed by their type.
    std::string Records()
    {
        // NextRecord walks the records once. Records therefore consumes the iteration and can be
        // read only once per compile.
        std::string out;
        while (const ScriptRecord* r = script.NextRecord()) {
            out += script.Command(r->command)->name;
            out += "(";
            for (int i = 0; i < r->paramCount; ++i) {
                const ScriptParam& p = r->params[i];
                char value[300];
                switch (p.type) {
                case ParamType::Bool: snprintf(value, sizeof value, "%d", p.boolValue); break;
                case ParamType::Int: snprintf(value, sizeof value, "%d", p.intValue); break;
                case ParamType::Float: snprintf(value, sizeof value, "%g", p.floatValue); break;
                // Strings are quoted with ' so an empty string stays visible.
                case ParamType::String: snprintf(value, sizeof value, "'%s'", p.stringValue); break;
                }
                out += i ? "," : "";
                out += value;
            }
            out += ")\n";
        }
        return out;
    }
};

// Repeats line count times, each ending in LF. Lines("Flag()", 21) is 21 commands.
std::string Lines(const char* line, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(line) + "\n";
    return text;
}

TEST(ScriptFile, CompilesLinesIntoTypedRecords)
{
    // Values of the wrong type are read the engine's way and reported with
    // their line; only unknown commands, missing parameters and too many
    // lines stop the reading.
    struct Case {
        // what labels the case, maxLines is the command-line limit, ok is Compile's result, and
        // records is the output of Records.
        const char* what;
        std::string script;
        int maxLines;
        bool ok;
        std::string records;
        // errors must match both the log capture and the script's own count.
        int errors;
        const char* message;  // a fragment of one error line, or ""
    } cases[] = {
        {"bool is true in any case", "SetMenu(TRUE, 640, 480)\nSetMenu(yes, 640, 480)\n", 20, true,
         "SetMenu(1,640,480)\nSetMenu(0,640,480)\n", 1,
         "script.ini:2: SetMenu: parameter 1 is \"yes\" (bool expected): the engine reads false"},
        {"colour as 0x, $ and decimal; 1 is no bool", "SetFogging(true, false, 0xFF8000, $ff8000, 1)\n"
         "SetFogging(1,1,16744448,-1,1)\n",
         20, true, "SetFogging(1,0,16744448,16744448,1)\nSetFogging(0,0,16744448,-1,1)\n", 2,
         "script.ini:2: SetFogging: parameter 2 is \"1\" (bool expected)"},
        {"hex wraps at 32 bits", "SetFogging(true,true,0x1FFFFFFFF,$,2)\n", 20, true, "SetFogging(1,1,-1,0,2)\n", 1,
         "parameter 4 is \"$\" (int expected)"},
        {"comment after the call is part of the last field", "SetFogging(true, true, 255, 65280, 2.5) ; red sky\n",
         20, true, "SetFogging(1,1,255,65280,2.5)\n", 0, ""},
        {"no parenthesis: ignored, declared or not", "SetFogging\nFoo bar\n  ; comment\n\nFlag()\n", 20, true,
         "Flag()\n", 0, ""},
        {"undeclared name with parenthesis fails at its line", "Flag()\n\nFoo bar(1)\nFlag()\n", 20, false, "Flag()\n",
         1, "script.ini:3: Unknown command \"Foo\""},
        {"missing parameter", "AddObject(\"tree.fob\", 1.5)\n", 20, false, "", 1,
         "script.ini:1: AddObject: parameter 3 (int) is missing"},
        {"empty fields collapse", "SetCameraProperties(0.1,,1000, 60)\n", 20, true, "SetCameraProperties(0.1,1000,60)\n",
         0, ""},
        {"a comma inside a string shifts the fields after it", "AddObject(\"a,b\", 2, 3)\n", 20, true,
         "AddObject('a,b',0,2)\n", 2, "AddObject takes 3 parameters"},
        {"extra parameters are ignored", "SetCameraProperties(1, 2, 3, 4)\nFlag(1)\n", 20, true,
         "SetCameraProperties(1,2,3)\nFlag()\n", 2, "script.ini:2: Flag takes 0 parameters"},
        {"string without closing quote", "AddObject(\"open, 2, 3)\n", 20, false, "", 1, "script.ini:1:"},
        {"twenty commands fit in twenty lines", Lines("Flag()", 20), 20, true, Lines("Flag()", 20), 0, ""},
        {"the 21st command fails and the first 20 stay", Lines("Flag()", 21), 20, false, Lines("Flag()", 20), 1,
         "script.ini:21: Script has more than 20 command lines"},
        {"comment lines do not count against the limit", Lines("; note", 30) + "Flag()\n", 1, true, "Flag()\n", 0, ""},
        {"last command without line end is kept", "Flag()\nSetMenu(true, 1, 2)", 20, true,
         "Flag()\nSetMenu(1,1,2)\n", 0, ""},
        {"lone carriage return keeps the next command", "Flag()\rSetMenu(true, 1, 2)\r", 20, true,
         "Flag()\nSetMenu(1,1,2)\n", 0, ""},
        {"names are case-sensitive", "flag()\n", 20, false, "", 1, "script.ini:1: Unknown command \"flag\""},
        {"a line over 255 characters is split and its tail is a line of its own",
         "SetMenu(true, 1, 2" + std::string(300, ' ') + ")\nFlag()\n", 20, true, "SetMenu(1,1,2)\nFlag()\n", 0, ""},
        {"floats are decimal only", "SetCameraProperties(1.5e3, .5, -2.5e)\nSetCameraProperties(0x10, inf, 1E+2x)\n",
         20, true, "SetCameraProperties(1500,0.5,-2.5)\nSetCameraProperties(0,0,100)\n", 4,
         "script.ini:2: SetCameraProperties: parameter 2 is \"inf\" (float expected): the engine reads 0"},
        {"decimal with sign and trailing text", "SetMenu(true, -768), 12abc)\n", 20, true, "SetMenu(1,-768,12)\n", 1,
         "parameter 3 is \"12abc\" (int expected): the engine reads 12"},
        {"an integer beyond 32 bits", "SetMenu(true, 4294967296, 1)\n", 20, true, "SetMenu(1,0,1)\n", 1,
         "parameter 2 is \"4294967296\" (int expected)"},
        {"binary bytes do not crash", std::string("Set\0Menu(\xff\xfe", 12) + "\n", 20, true, "", 0, ""},
    };
    test::TextTableScope texts;
    // Worked values from the cases: 0xFF8000 and $ff8000 both read 16744448. 0x1FFFFFFFF keeps its
    // low 32 bits, reading -1, and 4294967296 reads 0. For floats, 1.5e3 reads 1500, while 0x10
    // and inf read 0 and are reported. In the over-long line, the first 255 characters compile
    // without a closing parenthesis, and the tail, having no opening one, is skipped.
    for (const Case& c : cases) {
        test::LogCapture log;
        // A fresh fixture and log capture per case, so counts and records never carry over.
        ScriptFixture f;
        EXPECT_EQ(f.Compile(c.script, c.maxLines), c.ok) << c.what;
        EXPECT_EQ(f.Records(), c.records) << c.what;
        EXPECT_EQ(log.ErrorCount(), c.errors) << c.what << "\n" << log.Dump();
        EXPECT_EQ(f.script.ErrorCount(), c.errors) << c.what;
        if (c.message[0]) {
            EXPECT_TRUE(log.Contains(c.message)) << c.what << "\n" << log.Dump();
        }
    }
}

TEST(ScriptFile, RecordsKeepTheirLineCountedFromOne)
{
    ScriptFixture f;
    ASSERT_TRUE(f.Compile("; comment\n\nFlag()\n  SetMenu(true, 1, 2) ; x\nFlag()", 20));
    std::vector<int> lines;
    while (const ScriptRecord* r = f.script.NextRecord()) lines.push_back(r->line);
    EXPECT_EQ(lines, (std::vector<int>{3, 4, 5}));
}

// Ranges of a command table: a clamped value is a warning naming what the
// engine uses, a refused or unusable one an error; the record stays.
TEST(ScriptFile, DeclaredRangesReportValuesOutsideThem)
{
    using L = ScriptLimitKind;
    // Each limit names a parameter counted from one, its lower and upper bound, and what happens
    // outside them. kScriptNoLimit leaves that side open, so the messages read "or more".
    static const ScriptCommandSpec kTable[] = {
        {"Clamp", "if", {{1, 0, 5, L::Clamped}, {2, 0.5f, kScriptNoLimit, L::Clamped}}, {}},
        {"Refuse", "i", {{1, 0, 31, L::Refused}}, {}},
        {"Need", "f", {{1, 1e-6f, kScriptNoLimit, L::Unusable}}, {}},
    };
    struct Case {
        const char* line;
        int errors;
        int warnings;
        const char* message;
    } cases[] = {
        {"Clamp(5, 0.5)", 0, 0, ""},
        {"Clamp(7, 1)", 0, 1, "Clamp: parameter 1 is 7, not from 0 to 5: the engine uses 5"},
        {"Clamp(-1, 0.25)", 0, 2, "Clamp: parameter 2 is 0.25, not 0.5 or more: the engine uses 0.5"},
        {"Refuse(32)", 1, 0, "Refuse: parameter 1 is 32, not from 0 to 31: the engine ignores this line"},
        {"Refuse(0)", 0, 0, ""},
        {"Need(0)", 1, 0, "Need: parameter 1 is 0, not 1e-06 or more: the engine cannot work with it"},
    };
    test::TextTableScope texts;
    for (const Case& c : cases) {
        test::LogCapture log;
        ScriptFile script;
        ASSERT_TRUE(script.Declare(kTable, 3));
        const std::string text = std::string(c.line) + "\n";
        FileReader file("ranges.ini", text.data(), static_cast<int32_t>(text.size()));
        EXPECT_TRUE(script.CompileReader(&file, 10)) << c.line;
        // The record is kept even when a value is refused or unusable.
        EXPECT_EQ(script.RecordCount(), 1) << c.line;
        int warnings = 0;
        // Warnings are counted as the yellow entries of the log capture.
        for (const test::LogEntry& e : log.Entries()) warnings += e.colour == kColourYellow;
        EXPECT_EQ(log.ErrorCount(), c.errors) << c.line << "\n" << log.Dump();
        EXPECT_EQ(warnings, c.warnings) << c.line << "\n" << log.Dump();
        if (c.message[0]) {
            EXPECT_TRUE(log.Contains(std::string("ranges.ini:1: ") + c.message)) << log.Dump();
        }
    }
}

TEST(ScriptFile, CountsRecordsPerCommandAndIteratesOnce)
{
    ScriptFixture f;
    ASSERT_TRUE(f.Compile("Flag()\nAddObject(\"a\", 1, 2)\nFlag()\nAddObject(\"b\", 1, 2)\nAddObject(\"c\",1,2)\n", 100));
    // RecordCount is the total. CountRecords counts one command's records, and 0 for a command
    // that never appears.
    EXPECT_EQ(f.script.RecordCount(), 5);
    EXPECT_EQ(f.script.CountRecords(f.addObject), 3);
    EXPECT_EQ(f.script.CountRecords(f.flag), 2);
    EXPECT_EQ(f.script.CountRecords(f.setMenu), 0);
    int seen = 0;
    while (f.script.NextRecord()) ++seen;
    EXPECT_EQ(seen, 5);
    // After the walk, NextRecord keeps returning null; it does not start over.
    EXPECT_EQ(f.script.NextRecord(), nullptr);
}

TEST(ScriptFile, CommandTableRefusesBeyondItsReservation)
{
    test::TextTableScope texts;
    test::LogCapture log;
    ScriptFile script;
    script.ReserveCommands(1);
    EXPECT_EQ(script.AddCommand("One", {ParamType::Int}), 0);
    // The reservation of one is full after "One", so "Two" gets -1 and an error.
    EXPECT_EQ(script.AddCommand("Two", {ParamType::Int}), -1);
    std::vector<ParamType> many(ScriptFile::kMaxParams + 1, ParamType::Int);
    // A new reservation starts the table over, as "Full" below gets id 0 again.
    script.ReserveCommands(2);
    // kMaxParams + 1 parameters and a 300-character name are refused, while exactly kMaxParams is
    // accepted. "Two", "Many" and the long name make the three errors.
    EXPECT_EQ(script.AddCommand("Many", many.data(), static_cast<int>(many.size())), -1);
    EXPECT_EQ(script.AddCommand(std::string(300, 'n').c_str(), {}), -1);
    EXPECT_EQ(script.AddCommand("Full", many.data(), ScriptFile::kMaxParams), 0);
    EXPECT_EQ(log.ErrorCount(), 3);
}

TEST(ScriptFile, MissingFileCompilesToNoRecords)
{
    test::TextTableScope texts;
    test::LogCapture log;
    ScriptFixture f;
    // A missing script still compiles to success, with no records. Both the reading line and the
    // not-found error are logged.
    EXPECT_TRUE(f.script.Compile("no/such/script.ini", 20));
    EXPECT_EQ(f.script.RecordCount(), 0);
    EXPECT_TRUE(log.Contains("Reading script no/such/script.ini")) << log.Dump();
    EXPECT_TRUE(log.Contains("File not found: no/such/script.ini")) << log.Dump();
}

TEST(ScriptFile, InspectToolPrintsRecordsAsJson)
{
    std::string program = std::string(VARNETH_BINARY_DIR) + "/varneth-inspect";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "varneth-inspect not built";
    test::ScratchDir dir;
    // The file has a backslash, a UTF-8 character and a 0x01 byte in one string, and $10 as an
    // int. Unknown(1) is undeclared and stops compiling, so the Toggle(true) after it is never
    // read.
    test::WriteFile(dir.File("s.ini"),
                    "AddObject(\"tr\\ee\xc3\xa9\x01\", 0.1, $10)\nToggle(TRUE)\nToggle(no)\nUnknown(1)\nToggle(true)\n");
    // Commands are declared on the command line as name and parameter types. Diagnostics on stderr
    // are discarded so that only the JSON is read.
    std::string command = program + " script " + dir.File("s.ini") +
                          " --command 'AddObject:string,float,int' --command 'Toggle:bool' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[1024] = {};
    size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
    buffer[n] = 0;
    int status = pclose(pipe);
    EXPECT_STREQ(buffer,
                 "{\"ok\": 0, \"records\": [{\"command\": \"AddObject\", \"params\": [\"tr\\\\ee\xc3\xa9\\u0001\", "
                 "0.100000001, 16]}, {\"command\": \"Toggle\", \"params\": [1]}, {\"command\": \"Toggle\", "
                 "\"params\": [0]}]}\n");
    // A failed compile reports ok 0 and exit status 1, after printing the records read before the
    // failure.
    EXPECT_EQ(WEXITSTATUS(status), 1);

    // A script that cannot be read is not ok either.
    pipe = popen((program + " script " + dir.File("none.ini") + " --command 'Toggle:bool' 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    n = fread(buffer, 1, sizeof buffer - 1, pipe);
    buffer[n] = 0;
    status = pclose(pipe);
    EXPECT_STREQ(buffer, "{\"ok\": 0, \"records\": []}\n");
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(JsonWriter, EscapesAnyBytesIntoValidJson)
{
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\n\r\t\x1f\x7f", "\"\\n\\r\\t\\u001f\\u007f\""},
        {"\xc3\xa9", "\"\xc3\xa9\""},
        {"\xe9x", "\"\\u00e9x\""},            // Latin-1 byte, not UTF-8
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},   // overlong form
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // surrogate
        {"\xf0\x9f\x98", "\"\\u00f0\\u009f\\u0098\""},  // cut short
    };
    for (const Case& c : cases) {
        std::string out;
        JsonWriter::AppendEscaped(&out, c.in);
        EXPECT_EQ(out, c.out);
    }
    JsonWriter json;
    json.BeginObject();
    json.Key("a");
    json.Float(0.1f);
    json.Key("b");
    json.BeginArray();
    // A NaN float is written as null. Keys and values are separated by ": " and elements by ", ".
    json.Float(NAN);
    json.Int(-3);
    json.EndArray();
    json.EndObject();
    EXPECT_EQ(json.Text(), "{\"a\": 0.100000001, \"b\": [null, -3]}");
}

// ---------------------------------------------------------------------------
// Command lines

const OptionSpec kTestOptions[] = {
    {"--frames", "N", "end after N frames"},
    {"--headless", nullptr, "no window"},
    {"-o", "FILE", "output"},
    {"--command", "DECL", "repeatable"},
};
// Program name, usage, description, option table with its count of 4, and the notes printed at the
// end of the help.
const ProgramSpec kTestProgram = {"prog", "[options] FILE", "Does things.", kTestOptions, 4, "Exit status: 0.\n"};

struct ParsedLine {
    OptionParser::Result result;
    std::vector<std::string> positionals;
    std::string frames;  // "-" when absent
    bool headless;
    std::string error;
};

// The parser keeps pointers into words: they must outlive its use.
ParsedLine ParseWords(OptionParser& parser, std::vector<std::string>& words)
{
    // The program name is added as argv[0]. argv points into the strings of words, so the caller's
    // vector must outlive the parser's use.
    words.insert(words.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    ParsedLine line;
    line.result = parser.Read(static_cast<int>(argv.size()), argv.data());
    for (int i = 0; i < parser.PositionalCount(); ++i) line.positionals.push_back(parser.Positional(i));
    // "-" records a missing --frames, so a present but empty value cannot be mistaken for it.
    line.frames = parser.Value("--frames") ? parser.Value("--frames") : "-";
    line.headless = parser.Has("--headless");
    line.error = parser.Error();
    return line;
}

TEST(OptionParser, OptionsStandAnywhereAndNamesAreNeverOptions)
{
    using R = OptionParser::Result;
    struct Case {
        std::vector<std::string> words;
        R result;
        std::vector<std::string> positionals;
        std::string frames;
        bool headless;
    };
    // Reading goes on after a fault. "--bogus x" still collects x, and "--headless -h" still sets
    // headless. Help beats an error met anywhere on the line, and after "--" every word is
    // positional.
    const Case cases[] = {
        {{"garden.fob", "--headless"}, R::Run, {"garden.fob"}, "-", true},
        {{"--headless", "garden.fob", "--frames", "5"}, R::Run, {"garden.fob"}, "5", true},
        {{"a", "--frames=7", "b"}, R::Run, {"a", "b"}, "7", false},
        {{"--frames", "3", "--frames", "9"}, R::Run, {}, "9", false},  // the last one wins
        {{"--", "-h", "--headless"}, R::Run, {"-h", "--headless"}, "-", false},
        {{"-"}, R::Run, {"-"}, "-", false},
        {{"--headless", "-h"}, R::Help, {}, "-", true},
        {{"x", "--help", "--bogus"}, R::Help, {"x"}, "-", false},  // help wins over a wrong option
        {{"--version", "x"}, R::Version, {"x"}, "-", false},
        {{"--bogus", "x"}, R::Error, {"x"}, "-", false},
        {{"-x"}, R::Error, {}, "-", false},
        {{"--frames"}, R::Error, {}, "-", false},
        {{"--headless=1"}, R::Error, {}, "-", false},
        {{"--head"}, R::Error, {}, "-", false},  // no abbreviations
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& w : c.words) name += w + " ";
        SCOPED_TRACE(name);
        OptionParser parser(kTestProgram);
        std::vector<std::string> words = c.words;
        ParsedLine line = ParseWords(parser, words);
        EXPECT_EQ(line.result, c.result) << line.error;
        EXPECT_EQ(line.positionals, c.positionals);
        EXPECT_EQ(line.frames, c.frames);
        EXPECT_EQ(line.headless, c.headless);
        if (c.result == R::Run) {
            EXPECT_EQ(line.error, "");
        }
        if (c.result == R::Error) {
            EXPECT_NE(line.error, "");
        }
    }
}

// Only the first fault is reported, on a single line. Its value part after '=' is not part of the
// option name quoted in the message.
TEST(OptionParser, ErrorsNameTheFirstFaultInOneLine)
{
    struct Case {
        std::vector<std::string> words;
        const char* error;
    };
    const Case cases[] = {
        {{"--bogus", "--other"}, "unknown option \"--bogus\""},
        {{"--bogus=3"}, "unknown option \"--bogus\""},
        {{"-o"}, "-o needs a value (FILE)"},
        {{"--headless=yes"}, "--headless takes no value"},
    };
    for (const Case& c : cases) {
        OptionParser parser(kTestProgram);
        std::vector<std::string> words = c.words;
        ParsedLine line = ParseWords(parser, words);
        EXPECT_EQ(line.error, c.error);
        EXPECT_EQ(line.error.find('\n'), std::string::npos);
    }
}

TEST(OptionParser, RepeatedOptionsKeepEveryValueInOrder)
{
    OptionParser parser(kTestProgram);
    // Values come from separate words and from the "=" form alike. "out" belongs to -o, so "file"
    // is the only positional.
    std::vector<std::string> words = {"--command", "A:int", "file", "--command=B", "-o", "out", "--command", "C:string"};
    ParseWords(parser, words);
    ASSERT_EQ(parser.ValueCount("--command"), 3);
    EXPECT_STREQ(parser.ValueAt("--command", 0), "A:int");
    EXPECT_STREQ(parser.ValueAt("--command", 1), "B");
    EXPECT_STREQ(parser.ValueAt("--command", 2), "C:string");
    EXPECT_EQ(parser.ValueAt("--command", 3), nullptr);
    EXPECT_STREQ(parser.Value("-o"), "out");
    EXPECT_EQ(parser.Value("--not-in-table"), nullptr);
    EXPECT_EQ(parser.PositionalCount(), 1);

    // A line longer than the table of arguments is refused, not cut.
    std::vector<std::string> many(OptionParser::kMaxArguments + 1, "f");
    OptionParser full(kTestProgram);
    EXPECT_EQ(ParseWords(full, many).result, OptionParser::Result::Error);
}

TEST(OptionParser, HelpListsUsageEveryOptionAndTheNotes)
{
    OptionParser parser(kTestProgram);
    test::ScratchDir dir;
    const std::string path = dir.File("help.txt");
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    parser.PrintHelp(out);
    parser.PrintVersion(out);
    fclose(out);
    const std::string help = test::ReadFileText(path);
    EXPECT_EQ(help.rfind("Usage: prog [options] FILE\n", 0), 0u) << help;
    // Short options are indented two spaces and long-only ones six, so the long names line up. -h,
    // --help and --version appear although the table does not list them.
    for (const char* line : {"\nDoes things.\n", "\n      --frames N  ", "\n      --headless  ", "\n  -o FILE     ",
                             "\n  -h, --help  ", "\n      --version  ", "\nExit status: 0.\n", "\nprog (Varneth) "})
        EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
}

} // namespace
} // namespace varneth
