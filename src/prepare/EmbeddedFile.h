#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

class BlockWriter;
class Host;

// Embedded files: a line of a program that names another program file
// stands for that file's program text. Before a program is sent, every such
// line is replaced by the text it names, pass after pass, until no
// reference is left.
namespace EmbeddedFile
{

// The folders embedded files may come from. A program line can name any
// file the program may read, and the text of whatever it names goes to the
// control, over a network link in the clear: a key or a password file named
// on a line would leave the machine unseen, since the editor shows only the
// line. So a file counts only when, with every symbolic link and ".."
// resolved, it lies in one of these folders or below them, and no part of
// its name below that folder begins with "." (hidden files and folders:
// keys, shell and tool settings, version control).
class AllowedFolders
{
public:
    // No folder: nothing is expanded.
    AllowedFolders() = default;
    // The folder of `programFile` (none for a program never saved) and the
    // folders `listed` in the options. Folders that do not exist are left
    // out.
    static AllowedFolders forProgram(const QString &programFile, const QStringList &listed);

    void add(const QString &folder);
    // Whether the file at `path` may be expanded.
    bool allows(const QString &path) const;
    // The folders, resolved.
    QStringList folders() const { return m_folders; }

private:
    QStringList m_folders;
};

struct Files {
    QString program; // the temporary program file (".TMP"), rewritten in place
    QString rewrite; // the rewrite file (".TRM")
    QString extract; // the extract file of one embedded file (".TP1")
};

// Replaces every reference line of the program file by the program text of
// the file it names, followed by CR LF; every other line is kept and ends in
// CR LF. Only files that `allowed` allows are expanded; a line naming any
// other file is an ordinary line. False, with a message shown by `host` that
// names the file, when a referenced file cannot be read, when a file embeds
// itself (directly or through others), or when a temporary file cannot be
// written; the program must then not be sent. No rewrite or extract file
// remains either way. *expanded, when given, receives the files whose text
// went into the program (resolved, native separators), in the order first
// met, each once.
bool ExpandEmbeddedFiles(const Files &files, const AllowedFolders &allowed, Host &host,
                         QStringList *expanded = nullptr);

// The file a program line refers to, or an empty text when the line is an
// ordinary one. The whole line, untrimmed, must name an existing regular
// file that `allowed` allows, and contain ":" (as a Windows path does after
// its drive letter) or, off Windows, begin with "/". A folder, a device and
// a line with other words around a path are ordinary lines.
QString referencedFile(QByteArrayView line, const AllowedFolders &allowed);
inline bool IsEmbeddedReference(QByteArrayView line, const AllowedFolders &allowed)
{
    return !referencedFile(line, allowed).isEmpty();
}

// Writes the program text of `path` into the extract file: the text after
// its first "%" up to the next "%" (or to its end when there is no second),
// or the whole file when it holds no "%". False with the reason in *error.
bool ExtractEmbeddedFile(const QString &path, const QString &extractFile, QString *error);

// Appends the extract file and CR LF to the rewrite file, then deletes the
// extract file. False with the reason in *error.
bool AppendEmbeddedText(BlockWriter &rewrite, const QString &extractFile, QString *error);

} // namespace EmbeddedFile
