// Preparing a program for sending, on any program text and any settings:
// embedded files expanded (a fixed set of small files, nested ones, a self
// reference and a cycle among them), then the DNC rewrite. Every step
// either succeeds or says why, and leaves no rewrite or extract file.

#include "FuzzSupport.h"
#include "link/TempFiles.h"
#include "prepare/EmbeddedFile.h"
#include "prepare/PrepareNcProgram.h"

#include <QDir>
#include <QFile>
#include <QList>

namespace
{
// A fixed folder, so that a reference in a committed input still names an
// existing file on the next run.
const QString Folder = QStringLiteral("/tmp/ncorvex-fuzz-embedded");

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(Folder + QLatin1Char('/') + name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

void makeEmbeddedFiles()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    QDir().mkpath(Folder);
    const QByteArray f = Folder.toLatin1() + '/';
    writeFile(QStringLiteral("E1"), "%\r\nG1 X1\r\nM30\r\n%\r\n");
    writeFile(QStringLiteral("E2"), "G0 X0\n" + f + "E1\nG0 Y0");
    writeFile(QStringLiteral("E3"), f + "E3\r\n");
    writeFile(QStringLiteral("E4"), "%\n" + f + "E5\n%");
    writeFile(QStringLiteral("E5"), f + "E4\r\n");
    writeFile(QStringLiteral("E6"), "no marks\rat all\n\n%");
}

QString number(Fuzz::Input &in)
{
    return QString::fromLatin1(in.take(in.byte() & 7));
}

QString lines(Fuzz::Input &in)
{
    return QString::fromLatin1(in.take(in.byte() & 31));
}
} // namespace

int fuzzOne(const uint8_t *data, size_t size)
{
    Fuzz::ensureApplication();
    makeEmbeddedFiles();
    Fuzz::Input in(data, size);
    const quint8 flags = in.byte();
    PrepareSettings settings;
    settings.RS422 = flags & 1;
    settings.directStart = flags & 2;
    settings.DNCStartingBlock = flags & 4;
    const bool expand = flags & 8;
    settings.txtDirect = number(in);
    settings.txtNWord = number(in);
    settings.txtPrepData = lines(in);
    settings.txtFinishData = lines(in);
    const QByteArray program = in.rest();

    static TempFiles temp(QStringLiteral("FUZZ"));
    Fuzz::JumpHost host;
    Host::install(&host);
    {
        QFile f(temp.programFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(program);
    }

    bool ok = true;
    if (expand) {
        // Only the fixed folder's files may be embedded: a program may name
        // any file on the machine, and some of them never end (a kernel log)
        // or are huge; those lines stay ordinary lines.
        EmbeddedFile::AllowedFolders allowed;
        allowed.add(Folder);
        const int before = host.messages;
        ok = EmbeddedFile::ExpandEmbeddedFiles(
            {temp.programFile(), temp.rewriteFile(), temp.extractFile()}, allowed, host);
        FUZZ_CHECK(ok || host.messages > before);
        FUZZ_CHECK(!QFile::exists(temp.rewriteFile()));
        FUZZ_CHECK(!QFile::exists(temp.extractFile()));
    }
    if (ok) {
        const int before = host.messages;
        ok = PrepareNcProgram({temp.programFile(), temp.rewriteFile()}, settings, host);
        // Nothing in the text makes preparation fail; only the disk can.
        FUZZ_CHECK(ok);
        FUZZ_CHECK(host.messages == before);
        FUZZ_CHECK(!QFile::exists(temp.rewriteFile()));
    }
    temp.removeAll();
    return 0;
}
