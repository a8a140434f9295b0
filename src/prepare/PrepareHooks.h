#pragma once

#include "prepare/PrepareNcProgram.h"

#include <functional>

struct CncLink;

// The preparation steps as the transfers call them: over the link's
// temporary files, reporting through the link's host, false when the
// transfer must stop.
namespace PrepareHooks
{

// Embedded files, for "To CNC" and DNC.
std::function<bool(CncLink &)> expandEmbeddedFiles();

// The DNC preparation; `settingsNow` is asked at the moment it runs, so that
// what the dialogs hold then is what counts.
std::function<bool(CncLink &)> prepareNcProgram(std::function<PrepareSettings()> settingsNow);

} // namespace PrepareHooks
