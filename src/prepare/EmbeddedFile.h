#pragma once

#include <QByteArrayView>
#include <QString>

class BlockWriter;
class Host;

// Embedded files: a line of a program that names another program file
// stands for that file's program text. Before a program is sent, every such
// line is replaced by the text it names, pass after pass, until no
// reference is left.
namespace EmbeddedFile
{

struct Files {
    QString program; // the temporary program file (".TMP"), rewritten in place
    QString rewrite; // the rewrite file (".TRM")
    QString extract; // the extract file of one embedded file (".TP1")
};

// Replaces every reference line of the program file by the program text of
// the file it names, followed by CR LF; every other line is kept and ends in
// CR LF. False, with a message shown by `host` that names the file, when a
// referenced file cannot be read, when a file embeds itself (directly or
// through others), or when a temporary file cannot be written; the program
// must then not be sent. No rewrite or extract file remains either way.
bool ExpandEmbeddedFiles(const Files &files, Host &host);

// The file a program line refers to, or an empty text when the line is an
// ordinary one. The whole line, untrimmed, must name an existing regular
// file, and contain ":" (as a Windows path does after its drive letter) or,
// off Windows, begin with "/". A folder, a device and a line with other
// words around a path are ordinary lines.
QString referencedFile(QByteArrayView line);
inline bool IsEmbeddedReference(QByteArrayView line)
{
    return !referencedFile(line).isEmpty();
}

// Writes the program text of `path` into the extract file: the text after
// its first "%" up to the next "%" (or to its end when there is no second),
// or the whole file when it holds no "%". False with the reason in *error.
bool ExtractEmbeddedFile(const QString &path, const QString &extractFile, QString *error);

// Appends the extract file and CR LF to the rewrite file, then deletes the
// extract file. False with the reason in *error.
bool AppendEmbeddedText(BlockWriter &rewrite, const QString &extractFile, QString *error);

} // namespace EmbeddedFile
