#pragma once

#include <QString>
#include <QTemporaryDir>

// The temporary files of the transfers. They keep the names the operations
// know them by (the program's base name with ".TMP", ".TRM", ".TP1") but
// live in a private folder of this running program, so that two programs
// running at once never overwrite each other's files. The folder and
// anything left in it go when the object goes.
class TempFiles
{
public:
    // baseName empty: the running executable's base name.
    explicit TempFiles(const QString &baseName = QString());

    // False when no private folder could be made; the paths are then empty.
    bool isValid() const;
    QString folder() const;

    // The document saved for sending, the prepared DNC program, the capture
    // of an upload.
    QString programFile() const;
    // The rewrite file of each rewriting step.
    QString rewriteFile() const;
    // The extract file of one embedded file.
    QString extractFile() const;

    // Deletes every one of the three files that exists.
    void removeAll();

    // Removes the private folders that programs of this user left behind
    // when they were killed (each may hold a full copy of a program): a
    // folder goes once the process that made it no longer runs. Folders of
    // running programs, of other users and behind links stay. Returns how
    // many went.
    static int removeAbandoned();

private:
    QString path(const char *extension) const;

    QTemporaryDir m_dir;
    QString m_base;
};
