#include "resources/tool_log.h"

#include "resources/error_log.h"
#include "resources/services.h"
#include "resources/text_table.h"

#include <sys/stat.h>

namespace varneth {

namespace {

constexpr const char* kLanguageFile = "data/languages/language_eng.txt";

} // namespace

ToolLog::ToolLog(FILE* out) : out_(out)
{
    previousLog_ = gErrorLog;
    previousTable_ = gTextTable;
    log_ = new ErrorLog("", false, false);
    log_->SetSink(&ToolLog::Sink, this);
    gErrorLog = log_;
    struct stat info;
    if (stat(kLanguageFile, &info) == 0 && S_ISREG(info.st_mode)) {
        table_ = new TextTable();
        table_->Load(kLanguageFile);
        gTextTable = table_;
    }
}

ToolLog::~ToolLog()
{
    gErrorLog = previousLog_;
    gTextTable = previousTable_;
    delete table_;
    delete log_;
}

void ToolLog::Sink(void* user, uint32_t colour, const char* text)
{
    ToolLog* self = static_cast<ToolLog*>(user);
    if (colour == kColourError) ++self->errorCount_;
    if (self->out_ && text && text[0]) fprintf(self->out_, "%s\n", text);
}

} // namespace varneth
