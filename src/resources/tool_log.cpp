#include "resources/tool_log.h"

#include "resources/error_log.h"
#include "resources/language_file.h"
#include "resources/services.h"
#include "resources/text_table.h"

#include <string>

namespace varneth {

ToolLog::ToolLog(FILE* out, LogLevel minimum)
{
    previousLog_ = gErrorLog;
    previousTable_ = gTextTable;
    log_ = new ErrorLog("", false, false);
    log_->SetConsole(out, minimum);
    gErrorLog = log_;
    const std::string language = FindLanguageFile();
    if (!language.empty()) {
        table_ = new TextTable();
        table_->Load(language.c_str());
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

} // namespace varneth
