#include "application/application.h"

#include "application/engine_config.h"
#include "application/engine_script.h"
#include "application/globals.h"
#include "platform/install_settings.h"
#include "platform/instance_lock.h"
#include "resources/archive.h"
#include "resources/error_log.h"
#include "resources/services.h"
#include "resources/text_table.h"

#include <new>
#include <unistd.h>

namespace varneth {

int RunApplication(int argc, char** argv)
{
    (void)argc;
    (void)argv;

    // 1. One copy per user: a second start ends here, silently, with code 0.
    //    The lock is held until this function returns.
    InstanceLock instanceLock;
    if (!instanceLock.Acquire()) return 0;

    // 2-3. Install directory, archive name and password from the settings
    //      file; every relative path from here on resolves against "path".
    InstallSettings settings;
    ReadInstallSettings(&settings);
    if (settings.path[0] != 0 && chdir(settings.path) != 0) {
        // An unusable install directory leaves the current one in force.
    }

    // 4. Nothing exists yet.
    gErrorLog = nullptr;
    gArchive = nullptr;
    gTextTable = nullptr;
    startDemo = 0;
    quitRequested = 0;
    captureMode = 0;

    // 5. The player's log has both outputs off.
    gErrorLog = new (std::nothrow) ErrorLog("errorlog", false, false);
    // 6. No archive is open yet ...
    gArchive = new (std::nothrow) Archive();
    // 7. ... so the language file always comes from disk.
    gTextTable = new (std::nothrow) TextTable();
    if (gTextTable) gTextTable->Load("data/languages/language_eng.txt");
    // 8. From here on every file is looked up in the archive first.
    if (gArchive) gArchive->OpenArchive(settings.archive, settings.password);
    // 9. Compiled-in defaults, then engine.ini over them.
    SetConfigDefaults(&gConfig);
    ApplyEngineScript(&gConfig, "data/scripts/engine.ini");

    // Shutdown 4-5: services in their fixed order, then the lock (released
    // by instanceLock's destructor on return).
    delete gErrorLog;
    gErrorLog = nullptr;
    delete gTextTable;
    gTextTable = nullptr;
    delete gArchive;
    gArchive = nullptr;
    return 0;
}

} // namespace varneth
