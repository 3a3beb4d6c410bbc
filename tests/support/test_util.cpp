/*
 * Implements test helpers that each change process-wide state for a scope and undo it in their
 * destructor: the working directory, the file-size limit together with the SIGXFSZ handler, the
 * global error log and the global text table. The file helpers read and write whole files in
 * binary mode and do no conversion of line endings.
 */
#include "support/test_util.h"

#include "resources/services.h"
#include "resources/text_table.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace varneth::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir()
{
    // The pid and a per-process counter together make each name unique across parallel test
    // processes and within one process, for example t1234_0 and then t1234_1.
    static std::atomic<int> counter{0};
    fs::path base = fs::path(VARNETH_BINARY_DIR) / "test-scratch";
    fs::create_directories(base);
    path_ = (base / ("t" + std::to_string(getpid()) + "_" + std::to_string(counter++))).string();
    // A directory with the same name that an earlier process with the same pid left behind is
    // emptied first.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir()
{
    // The previous directory is set only if ChangeInto ran, and it is restored before the scratch
    // directory is removed.
    if (!previous_.empty()) fs::current_path(previous_);
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when the removal fails.
    fs::remove_all(path_, ec);
}

void ScratchDir::ChangeInto()
{
    // Only the first call records where the process was, so repeated calls still return to the
    // original directory on destruction.
    if (previous_.empty()) previous_ = fs::current_path().string();
    fs::current_path(path_);
}

FileSizeLimit::FileSizeLimit(long bytes)
{
    struct rlimit limit = {};
    getrlimit(RLIMIT_FSIZE, &limit);
    previousSoft_ = limit.rlim_cur;
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process.
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise the
    // soft limit back to its old value.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit limit = {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(previousSoft_);
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, previousHandler_);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::string text = ReadFileText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

LogCapture::LogCapture() : log_("", false, false), previous_(gErrorLog)
{
    log_.SetSink(&LogCapture::Sink, this);
    gErrorLog = &log_;
}

LogCapture::~LogCapture()
{
    gErrorLog = previous_;
}

void LogCapture::Sink(void* user, uint32_t colour, const char* text)
{
    // The text is copied into a std::string, so the pointer passed in does not have to outlive the
    // call.
    static_cast<LogCapture*>(user)->entries_.push_back({colour, text});
}

int LogCapture::ErrorCount() const
{
    int n = 0;
    // The comparison adds 1 for each entry in the error colour and 0 for every other entry.
    for (const LogEntry& e : entries_) n += e.colour == kColourError;
    return n;
}

bool LogCapture::Contains(const std::string& fragment) const
{
    for (const LogEntry& e : entries_)
        if (e.text.find(fragment) != std::string::npos) return true;
    return false;
}

std::string LogCapture::Dump() const
{
    std::string s;
    for (const LogEntry& e : entries_) {
        char colour[16];
        // The colour is printed as six hex digits followed by a space, ahead of the text of each
        // line.
        snprintf(colour, sizeof colour, "%06x ", e.colour);
        s += colour + e.text + "\n";
    }
    return s;
}

TextTableScope::TextTableScope() : TextTableScope(ReadFileText(std::string(VARNETH_SOURCE_DIR) + "/data/languages/language_eng.txt")) {}

TextTableScope::TextTableScope(const std::string& languageText)
{
    // The scratch directory, and the file written into it, are removed when dir goes out of scope
    // at the end of this constructor, so Load must finish reading before then.
    ScratchDir dir;
    std::string file = dir.File("language.txt");
    WriteFile(file, languageText);
    TextTable* table = new TextTable();
    // Load runs with no global archive, and the previous archive is put back right after it
    // returns.
    void* previousArchive = gArchive;
    gArchive = nullptr;
    table->Load(file.c_str());
    gArchive = static_cast<Archive*>(previousArchive);
    previous_ = gTextTable;
    table_ = table;
    gTextTable = table;
}

TextTableScope::~TextTableScope()
{
    gTextTable = static_cast<TextTable*>(previous_);
    // The scope owns the table: the global is restored first and only then is the table deleted.
    delete static_cast<TextTable*>(table_);
}

} // namespace varneth::test
