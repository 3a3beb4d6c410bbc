#include "application/application.h"

#include "application/engine_config.h"
#include "resources/archive.h"
#include "resources/error_log.h"
#include "resources/services.h"
#include "resources/text_table.h"

namespace varneth {

int RunApplication(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    ErrorLog* log = new ErrorLog("errorlog", false, false);
    gErrorLog = log;
    gArchive = new Archive();
    gTextTable = new TextTable();
    gTextTable->Load("data/languages/language_eng.txt");
    SetConfigDefaults(&gConfig);

    delete gErrorLog;
    gErrorLog = nullptr;
    delete gTextTable;
    gTextTable = nullptr;
    delete gArchive;
    gArchive = nullptr;
    return 0;
}

} // namespace varneth
