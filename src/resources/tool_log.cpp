/*
 * Installs its own console log and, when FindLanguageFile finds a file, its own text table as the
 * globals for the object's lifetime, and puts back the previous globals in the destructor.
 */
#include "resources/tool_log.h"

#include "resources/error_log.h"
#include "resources/language_file.h"
#include "resources/services.h"
#include "resources/text_table.h"

#include <memory>
#include <string>

namespace varneth {

ToolLog::ToolLog(FILE* out, LogLevel minimum)
{
    previousLog_ = gErrorLog;
    previousTable_ = gTextTable;
    log_ = std::make_unique<ErrorLog>("", false, false);
    log_->SetConsole(out, minimum);
    gErrorLog = log_.get();
    const std::string language = FindLanguageFile();
    if (!language.empty()) {
        table_ = std::make_unique<TextTable>();
        table_->Load(language.c_str());
        gTextTable = table_.get();
    }
}

ToolLog::~ToolLog()
{
    // The owned log and table are destroyed after this, so the globals never point at them.
    gErrorLog = previousLog_;
    gTextTable = previousTable_;
}

} // namespace varneth
