#include "prepare/EmbeddedFile.h"

#include "host/Host.h"
#include "prepare/BlockWriter.h"
#include "prepare/ChunkedInput.h"
#include "prepare/FileRewrite.h"
#include "prepare/LineReader.h"
#include "prepare/StreamScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>

using StreamScan::BlockSize;

namespace EmbeddedFile
{

namespace
{

const QByteArrayView CrLf("\r\n");
// No file system takes a path longer than this; a longer line is passed
// through in pieces instead of being held whole, so that a program without
// a single LF (CR-only line ends) still streams.
const qsizetype MaxReferenceLength = 32767;

#ifdef Q_OS_WIN
const Qt::CaseSensitivity PathCase = Qt::CaseInsensitive;
#else
const Qt::CaseSensitivity PathCase = Qt::CaseSensitive;
#endif

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

bool isRegularFile(const QString &path)
{
    // isFile() is true for regular files only (and links to them): a folder,
    // a device or a pipe could not be read as a program, or never ends.
    return QFileInfo(path).isFile();
}

// A referenced file opened for its program text: the stretch between its
// tape marks, or the whole file without them.
struct ProgramText {
    explicit ProgramText(const QString &path) : file(path), input(file) {}

    // False with the reason (the file not named) when the file cannot be
    // opened or read.
    bool open(QString *reason)
    {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            *reason = file.errorString();
            return false;
        }
        const qint64 size = file.size();
        StreamScan::TapeMarks marks;
        if (!StreamScan::findTapeMarks(input, size, &marks, reason))
            return false;
        if (marks.first < 0) {
            length = size;
        } else {
            offset = marks.first + 1;
            length = (marks.second >= 0 ? marks.second : size) - offset;
        }
        return true;
    }

    QFile file;
    ChunkedInput input;
    qint64 offset = 0;
    qint64 length = 0;
};

QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

QString unreadable(const QString &path, const QString &reason)
{
    return QStringLiteral("The embedded file %1 cannot be read: %2.\nNothing was sent.")
        .arg(native(path), reason);
}

QString embedsItself(const QStringList &chain)
{
    QStringList shown;
    for (const QString &p : chain)
        shown.append(native(p));
    return QStringLiteral("The embedded file %1 embeds itself (%2).\nNothing was sent.")
        .arg(shown.last(), shown.join(QStringLiteral(" > ")));
}

// Follows the references of `path` before anything is expanded, so that a
// file that embeds itself, directly or through others, is named at once
// instead of making the passes go on for ever. `chain` holds the files
// being followed; `checked` the files known to end.
bool checkReferences(const QString &path, const AllowedFolders &allowed, QStringList &chain,
                     QStringList &chainShown, QSet<QString> &checked, QString *message)
{
    const QString key = canonical(path);
    chainShown.append(path);
    if (chain.contains(key)) {
        *message = embedsItself(chainShown);
        return false;
    }
    if (checked.contains(key)) {
        chainShown.removeLast();
        return true;
    }
    ProgramText text(path);
    QString reason;
    if (!text.open(&reason) || !text.input.seek(text.offset)) {
        *message = unreadable(path, reason.isEmpty() ? text.input.errorString() : reason);
        return false;
    }
    chain.append(key);
    LineReader reader(text.input, text.length, BlockSize);
    reader.setMaxPiece(MaxReferenceLength);
    QByteArrayView line;
    bool complete = true;
    bool inLongLine = false;
    while (reader.ReadNextLine(&line, &complete)) {
        const bool candidate = complete && !inLongLine;
        inLongLine = !complete;
        if (!candidate)
            continue;
        const QString ref = referencedFile(line, allowed);
        if (!ref.isEmpty() && !checkReferences(ref, allowed, chain, chainShown, checked, message))
            return false;
    }
    if (reader.failed()) {
        *message = unreadable(path, reader.errorString());
        return false;
    }
    chain.removeLast();
    chainShown.removeLast();
    checked.insert(key);
    return true;
}

// One pass over the program file. A pass that fails leaves the program file
// as it was.
class Pass
{
public:
    Pass(const Files &files, const AllowedFolders &allowed, Host &host)
        : m_files(files), m_allowed(allowed), m_host(host),
          m_rewrite(files.program, files.rewrite,
                    [this](const QString &path, const QString &reason) { fail(path, reason); }),
          m_writer(m_rewrite.out())
    {
    }
    ~Pass() { QFile::remove(m_files.extract); }

    // Runs the pass; *expanded tells whether any reference was replaced.
    // A file expanded for the first time is added to `expandedFiles` and
    // to `firstMet`.
    bool run(int pass, QSet<QString> &checked, QSet<QString> &expandedFiles, QStringList &firstMet,
             bool *expanded)
    {
        *expanded = false;
        if (!m_rewrite.open())
            return false;
        QFile &program = m_rewrite.program();
        ChunkedInput input(program);
        LineReader reader(input, program.size(), BlockSize);
        reader.setMaxPiece(MaxReferenceLength);
        QByteArrayView line;
        bool complete = true;
        bool inLongLine = false;
        // Nothing is written while the text comes out as it went in (lines
        // ending in CR LF, no reference): a pass that changes nothing, as
        // the last one always is, then costs a read and no copy.
        bool writing = false;
        auto startWriting = [&](qint64 unchangedBytes) {
            writing = true;
            QFile again(m_files.program);
            QString reason;
            if (!again.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                return fail(m_files.program, again.errorString());
            ChunkedInput head(again);
            if (!StreamScan::copyRange(head, 0, unchangedBytes, m_writer, &reason))
                return fail(m_files.program, reason);
            return true;
        };
        for (;;) {
            const qint64 lineStart = reader.consumed();
            if (!reader.ReadNextLine(&line, &complete))
                break;
            const bool candidate = complete && !inLongLine;
            inLongLine = !complete;
            const QString ref = candidate ? referencedFile(line, m_allowed) : QString();
            if (!writing && (!ref.isEmpty() || (complete && !reader.endedWithCrLf())) &&
                !startWriting(lineStart))
                return false;
            if (ref.isEmpty()) {
                if (!writing)
                    continue;
                m_writer.write(line);
                if (complete)
                    m_writer.write(CrLf);
                continue;
            }
            QString message;
            QStringList chain, chainShown;
            if (!checkReferences(ref, m_allowed, chain, chainShown, checked, &message))
                return report(message);
            // Each pass goes one level deeper. Should a cycle slip past the
            // check above (a line split differently in the program than in
            // its own file), a pass deeper than the number of different
            // files expanded so far can only come from one.
            const QString key = canonical(ref);
            if (!expandedFiles.contains(key)) {
                expandedFiles.insert(key);
                firstMet.append(native(key));
            }
            if (pass > expandedFiles.size())
                return report(embedsItself({ref, ref}));
            QString reason;
            if (!ExtractEmbeddedFile(ref, m_files.extract, &reason))
                return report(reason);
            if (!AppendEmbeddedText(m_writer, m_files.extract, &reason))
                return report(reason);
            *expanded = true;
        }
        if (reader.failed())
            return fail(m_files.program, reader.errorString());
        return !writing || m_rewrite.finish();
    }

private:
    bool fail(const QString &path, const QString &reason)
    {
        return report(QStringLiteral("%1: %2").arg(native(path), reason));
    }
    bool report(const QString &message)
    {
        m_host.message(message, MsgIcon::Critical, MsgButtons::Ok);
        return false;
    }

    const Files &m_files;
    const AllowedFolders &m_allowed;
    Host &m_host;
    FileRewrite m_rewrite;
    BlockWriter &m_writer;
};

} // namespace

AllowedFolders AllowedFolders::forProgram(const QString &programFile, const QStringList &listed)
{
    AllowedFolders allowed;
    if (!programFile.isEmpty())
        allowed.add(QFileInfo(programFile).absolutePath());
    for (const QString &folder : listed)
        allowed.add(folder);
    return allowed;
}

void AllowedFolders::add(const QString &folder)
{
    // A relative folder would mean whatever folder the program happened to
    // be started in.
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return;
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    if (resolved.isEmpty() || !QFileInfo(resolved).isDir() ||
        m_folders.contains(resolved, PathCase))
        return;
    m_folders.append(resolved);
}

bool AllowedFolders::allows(const QString &path) const
{
    // Resolved, a link in an allowed folder that leads out of it, or a
    // "../" that climbs out, names the file it really reaches.
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        return false;
    for (const QString &folder : m_folders) {
        // The root folder alone ends in "/" already.
        const QString prefix =
            folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        if (!file.startsWith(prefix, PathCase))
            continue;
        const QStringList below = file.mid(prefix.size()).split(QLatin1Char('/'));
        if (std::none_of(below.cbegin(), below.cend(),
                         [](const QString &part) { return part.startsWith(QLatin1Char('.')); }))
            return true;
    }
    return false;
}

QString referencedFile(QByteArrayView line, const AllowedFolders &allowed)
{
    if (line.isEmpty() || line.size() > MaxReferenceLength)
        return QString();
#ifdef Q_OS_WIN
    const bool looksLikePath = line.contains(':');
#else
    const bool looksLikePath = line.contains(':') || line.startsWith('/');
#endif
    // No file name holds a NUL; asking the file system about one only gets
    // a warning printed for every such line.
    if (!looksLikePath || line.contains('\0'))
        return QString();
    // The program text is one byte per character, as typed in the editor;
    // a name written by another program in the system's own encoding is
    // tried as well.
    // A file from anywhere else stays an ordinary line, as if it did not
    // exist.
    const QString typed = QString::fromLatin1(line);
    if (isRegularFile(typed) && allowed.allows(typed))
        return typed;
    const QString encoded = QFile::decodeName(line.toByteArray());
    if (encoded != typed && isRegularFile(encoded) && allowed.allows(encoded))
        return encoded;
    return QString();
}

bool ExtractEmbeddedFile(const QString &path, const QString &extractFile, QString *error)
{
    ProgramText text(path);
    QString reason;
    if (!text.open(&reason)) {
        *error = unreadable(path, reason);
        return false;
    }
    QFile out(extractFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *error = QStringLiteral("%1: %2").arg(native(extractFile), out.errorString());
        return false;
    }
    BlockWriter writer(out, ChunkedInput::DefaultChunk);
    if (!StreamScan::copyRange(text.input, text.offset, text.length, writer, &reason)) {
        *error = unreadable(path, reason);
        return false;
    }
    if (!writer.flush()) {
        *error = QStringLiteral("%1: %2").arg(native(extractFile), writer.errorString());
        return false;
    }
    return true;
}

bool AppendEmbeddedText(BlockWriter &rewrite, const QString &extractFile, QString *error)
{
    QFile in(extractFile);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("%1: %2").arg(native(extractFile), in.errorString());
        return false;
    }
    ChunkedInput input(in);
    QString reason;
    if (!StreamScan::copyRange(input, 0, in.size(), rewrite, &reason)) {
        *error = QStringLiteral("%1: %2").arg(native(extractFile), reason);
        return false;
    }
    rewrite.write(CrLf);
    in.close();
    in.remove();
    return true;
}

bool ExpandEmbeddedFiles(const Files &files, const AllowedFolders &allowed, Host &host,
                         QStringList *expanded)
{
    QSet<QString> checked;
    QSet<QString> expandedFiles;
    QStringList firstMet;
    for (int pass = 1;; ++pass) {
        bool replaced = false;
        const bool ok =
            Pass(files, allowed, host).run(pass, checked, expandedFiles, firstMet, &replaced);
        if (expanded)
            *expanded = firstMet;
        if (!ok)
            return false;
        if (!replaced)
            return true;
    }
}

} // namespace EmbeddedFile
