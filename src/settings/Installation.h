#pragma once

#include <QString>

// An installed NCOrvex is told apart from one run in its build folder by a
// file that installation leaves in the program folder. Only an installed
// program looks for its parts elsewhere: a build-folder run keeps everything
// beside itself, as the tests expect.
namespace Installation {

// The marker's name in the program folder. It is an INI file whose
// [Installed] section gives the parts' places relative to that folder.
extern const QString MarkerName; // "installed.ini"

bool isInstalled(const QString &programFolder);

// The installed help index (key Help), as an absolute path; empty when the
// program is not installed, the key is missing or the page is not there, so
// that the caller keeps the built-in pages.
QString helpFile(const QString &programFolder);

} // namespace Installation
