#include "prepare/PrepareHooks.h"

#include "link/CncLink.h"
#include "link/TempFiles.h"
#include "prepare/EmbeddedFile.h"

namespace PrepareHooks
{

std::function<bool(CncLink &)> expandEmbeddedFiles()
{
    return [](CncLink &link) {
        const EmbeddedFile::Files files{link.temp.programFile(), link.temp.rewriteFile(),
                                        link.temp.extractFile()};
        return EmbeddedFile::ExpandEmbeddedFiles(files, link.host);
    };
}

std::function<bool(CncLink &)> prepareNcProgram(std::function<PrepareSettings()> settingsNow)
{
    return [settingsNow = std::move(settingsNow)](CncLink &link) {
        const RewriteFiles files{link.temp.programFile(), link.temp.rewriteFile()};
        return PrepareNcProgram(files, settingsNow(), link.host);
    };
}

} // namespace PrepareHooks
