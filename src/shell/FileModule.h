#pragma once

#include <QString>

namespace FileModule {

// True when a directory entry matches the path: a file or a folder; "*" and
// "?" in the last part of the path match as wildcards.
bool FileExists(const QString &path);

} // namespace FileModule
