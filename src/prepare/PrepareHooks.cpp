/*
 * Each hook captures its input in a lambda that runs later against a CncLink. The lambda builds
 * its file names from the link's temporary files and reports through the link's host. The transfer
 * stops when it returns false.
 */
#include "prepare/PrepareHooks.h"

#include "link/CncLink.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"

namespace PrepareHooks
{

std::function<bool(CncLink &)> expandEmbeddedFiles(EmbeddedFile::AllowedFolders allowed)
{
    return [allowed = std::move(allowed)](CncLink &link) {
        const EmbeddedFile::Files files{link.temp.programFile(), link.temp.rewriteFile(),
                                        link.temp.extractFile()};
        QStringList expanded;
        const bool ok = EmbeddedFile::ExpandEmbeddedFiles(files, allowed, link.host, &expanded);
        // The list is stored whether or not the expansion succeeded.
        link.status.setEmbeddedFiles(expanded);
        return ok;
    };
}

std::function<bool(CncLink &)> prepareNcProgram(std::function<PrepareSettings()> settingsNow)
{
    return [settingsNow = std::move(settingsNow)](CncLink &link) {
        // settingsNow() runs each time the hook runs, not when the hook is made.
        const RewriteFiles files{link.temp.programFile(), link.temp.rewriteFile()};
        return PrepareNcProgram(files, settingsNow(), link.host, &link.prepared);
    };
}

} // namespace PrepareHooks
