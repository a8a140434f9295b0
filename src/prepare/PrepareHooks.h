#pragma once

#include "prepare/EmbeddedFile.h"
#include "prepare/PrepareNcProgram.h"

#include <functional>

struct CncLink;

// The preparation steps as the transfers call them: over the link's
// temporary files, reporting through the link's host, false when the
// transfer must stop.
namespace PrepareHooks
{

// Embedded files, for "To CNC" and DNC, from the folders `allowed` allows.
// The files expanded go into the link's status (TransferStatus::
// embeddedFiles), for the status window and whatever records the transfer.
std::function<bool(CncLink &)> expandEmbeddedFiles(EmbeddedFile::AllowedFolders allowed);

// The DNC preparation; `settingsNow` is asked at the moment it runs, so that
// what the dialogs hold then is what counts.
std::function<bool(CncLink &)> prepareNcProgram(std::function<PrepareSettings()> settingsNow);

} // namespace PrepareHooks
