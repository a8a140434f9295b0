#include "settings/clsIniFile.h"

#include "host/Host.h"
#include "settings/Installation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <functional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{

// A line keeps its own ending, so that a write gives back every other line
// byte for byte, whatever mix of line ends the file had.
struct Line {
    QByteArray text;
    QByteArray eol;
};
using Lines = QList<Line>;

const QByteArray CrLf("\r\n");

// A line ends at CR LF, at LF or at a lone CR; the ending is kept as found.
Lines splitLines(const QByteArray &data)
{
    Lines lines;
    qsizetype start = 0;
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data.at(i);
        if (c != '\n' && c != '\r')
            continue;
        const qsizetype eolSize = (c == '\r' && i + 1 < n && data.at(i + 1) == '\n') ? 2 : 1;
        lines.append({data.mid(start, i - start), data.mid(i, eolSize)});
        i += eolSize - 1;
        start = i + 1;
    }
    if (start < n)
        lines.append({data.mid(start), QByteArray()});
    return lines;
}

QByteArray joinLines(const Lines &lines)
{
    QByteArray out;
    for (const Line &l : lines)
        out += l.text + l.eol;
    return out;
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return QLatin1String(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

bool headerName(const QByteArray &text, QByteArray *name)
{
    const QByteArray t = text.trimmed();
    if (!t.startsWith('['))
        return false;
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

bool entry(const QByteArray &text, QByteArray *key, QByteArray *value)
{
    const QByteArray t = text.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('['))
        return false;
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    *value = t.mid(eq + 1).trimmed();
    return !key->isEmpty();
}

qsizetype findSection(const Lines &lines, const QByteArray &section)
{
    QByteArray name;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (headerName(lines.at(i).text, &name) && sameName(name, section.trimmed()))
            return i;
    return -1;
}

qsizetype sectionEnd(const Lines &lines, qsizetype header)
{
    QByteArray name;
    for (qsizetype i = header + 1; i < lines.size(); ++i)
        if (headerName(lines.at(i).text, &name))
            return i;
    return lines.size();
}

// False only when the file exists and cannot be read: a write must then leave
// it alone rather than replace it with one key.
bool readFile(const QString &path, QByteArray *data)
{
    data->clear();
    if (path.isEmpty())
        return false;
    QFile f(path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *data = f.readAll();
    return f.error() == QFileDevice::NoError;
}

Lines readLines(const QString &path)
{
    QByteArray data;
    readFile(path, &data);
    return splitLines(data);
}

bool lookup(const QString &path, const QByteArray &section, const QByteArray &key,
            QByteArray *value)
{
    const Lines lines = readLines(path);
    const qsizetype h = findSection(lines, section);
    if (h < 0)
        return false;
    const qsizetype end = sectionEnd(lines, h);
    QByteArray k, v;
    for (qsizetype i = h + 1; i < end; ++i) {
        if (entry(lines.at(i).text, &k, &v) && sameName(k, key.trimmed())) {
            *value = v;
            return true;
        }
    }
    return false;
}

// A value with a matching pair of quotes around it reads without them.
QByteArray unquote(const QByteArray &v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

// The reader trims a value and drops one pair of quotes around it; a value
// that this would change is stored inside double quotes, which the reader
// then takes off again, so that it comes back exactly as written.
QByteArray storedValue(const QByteArray &v)
{
    if (unquote(v.trimmed()) == v)
        return v;
    return '"' + v + '"';
}

bool hasLineBreak(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n');
}

// Why a name cannot be written so that it reads back as the same name; empty
// when it can.
QString badKey(const QByteArray &key)
{
    const QByteArray k = key.trimmed();
    if (k.isEmpty())
        return QStringLiteral("the key name is empty");
    if (hasLineBreak(k))
        return QStringLiteral("the key name holds a line break");
    if (k.contains('=') || k.startsWith(';') || k.startsWith('['))
        return QStringLiteral("the key name holds \"=\" or begins with \";\" or \"[\"");
    return QString();
}

QString badSection(const QByteArray &section)
{
    const QByteArray s = section.trimmed();
    if (s.isEmpty())
        return QStringLiteral("the section name is empty");
    if (hasLineBreak(s) || s.contains(']'))
        return QStringLiteral("the section name holds a line break or \"]\"");
    return QString();
}

// Why the file could not be read or replaced, empty on success.
QString loadForWrite(const QString &path, QByteArray *data)
{
    if (!readFile(path, data))
        return QStringLiteral("the file could not be read");
    return QString();
}

int lockWaitMs = 5000;
int lockStaleMs = 4000;

// Takes the lock by the deadline, looking often: another program writing
// key after key lets go for a moment only.
bool takeLock(QLockFile &lock, const QDeadlineTimer &deadline)
{
    for (int pause = 1;; pause = qMin(pause * 2, 5)) {
        if (lock.tryLock(0))
            return true;
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        QThread::msleep(ulong(qBound(qint64(0), qint64(pause), deadline.remainingTime())));
    }
}

// Every change reads the whole file, changes one line and replaces the
// file. Two programs doing that at once would each write back the file as
// they had read it, losing the other's change; so a change is made under a
// lock file beside the settings, and the file is read afresh under it. The
// lock of a program that ended without letting go (a crash) is taken over;
// one still held by a running program is waited for, but not for ever.
//
// A second lock file is the queue in front of it: a program waits for the
// file's lock while holding the queue, and lets the queue go once it has
// the file. One that writes many keys in a row must then queue up again
// behind the one waiting, so each gets its turn; taking the file's lock
// straight away again, it would keep the other out until the wait ran out.
class ChangeLock
{
public:
    explicit ChangeLock(const QString &path)
        : m_lock(lockPath(path)), m_queue(lockPath(path) + QStringLiteral(".queue"))
    {
        m_lock.setStaleLockTime(lockStaleMs);
        m_queue.setStaleLockTime(lockStaleMs);
        const QDeadlineTimer deadline(lockWaitMs);
        QLockFile *failed = &m_queue;
        if (takeLock(m_queue, deadline)) {
            failed = &m_lock;
            const bool locked = takeLock(m_lock, deadline);
            m_queue.unlock();
            if (locked)
                return;
        }
        const QString lockName = QDir::toNativeSeparators(lockPath(path));
        const QFileInfo folder(QFileInfo(lockPath(path)).absolutePath());
        if (!folder.isDir()) {
            m_why = QStringLiteral("its folder %1 does not exist")
                        .arg(QDir::toNativeSeparators(folder.filePath()));
            return;
        }
        switch (failed->error()) {
        case QLockFile::LockFailedError:
            m_why = QStringLiteral("another program held its lock file %1 for over %2 ms")
                        .arg(lockName)
                        .arg(lockWaitMs);
            break;
        case QLockFile::PermissionError:
            m_why = QStringLiteral("its lock file %1 could not be created (permission denied)")
                        .arg(lockName);
            break;
        default:
            m_why = QStringLiteral("its lock file %1 could not be created").arg(lockName);
            break;
        }
    }
    // Empty once the lock is held.
    QString why() const { return m_why; }

    // Beside the file itself: two names for one file (a link) must share
    // one lock, as they share the file that is replaced.
    static QString lockPath(const QString &path)
    {
        const QString real = QFileInfo(path).canonicalFilePath();
        return (real.isEmpty() ? path : real) + QStringLiteral(".lock");
    }

private:
    QLockFile m_lock;
    QLockFile m_queue;
    QString m_why;
};

// commit() puts the new text on the disk before the rename, but the rename
// itself lives in the folder: until the folder is on the disk too, a power
// cut can bring back the old file, or none.
void syncFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path) // a replace on NTFS is journalled with the file
#endif
}

QString saveFile(const QString &path, const QByteArray &data)
{
    // Unbuffered, and a short write retried until it fails: a buffered
    // write takes every byte, and the flush inside commit() took a short
    // write on a full disk for success, leaving the settings cut off.
    QSaveFile f(path);
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    for (qsizetype done = 0, n = 0; ok && done < data.size(); done += n) {
        n = f.write(data.constData() + done, data.size() - done);
        ok = n > 0;
    }
    if (!ok || !f.commit()) {
        const QString reason = f.errorString();
        f.cancelWriting();
        return QStringLiteral("the file could not be written (%1)").arg(reason);
    }
    syncFolder(path);
    return QString();
}

// One key to change: value null removes it.
struct Change {
    QByteArray key;
    const QByteArray *value;
};

// Why the change could not be stored so that it reads back as written; empty
// when it can.
QString badChange(const QByteArray &section, const Change &c)
{
    QString why = badKey(c.key);
    if (why.isEmpty())
        why = badSection(section);
    // A value is one line: a line break in it would end the entry and start
    // keys, even sections, of its own.
    if (why.isEmpty() && c.value && hasLineBreak(*c.value))
        why = QStringLiteral("the value holds a line break");
    return why;
}

void applyChange(Lines &lines, const QByteArray &section, const QByteArray &keyIn,
                 const QByteArray *valueIn)
{
    const QByteArray key = keyIn.trimmed();
    const QByteArray stored = valueIn ? storedValue(*valueIn) : QByteArray();
    const qsizetype h = findSection(lines, section);
    if (h < 0) {
        if (!valueIn)
            return;
        if (!lines.isEmpty() && lines.last().eol.isEmpty())
            lines.last().eol = CrLf;
        lines.append({'[' + section + ']', CrLf});
        lines.append({key + '=' + stored, CrLf});
        return;
    }
    const qsizetype end = sectionEnd(lines, h);
    qsizetype found = -1;
    qsizetype lastEntry = h;
    QByteArray k, v, storedKey;
    for (qsizetype i = h + 1; i < end; ++i) {
        if (!entry(lines.at(i).text, &k, &v))
            continue;
        lastEntry = i;
        if (found < 0 && sameName(k, key)) {
            found = i;
            storedKey = k;
        }
    }
    if (found >= 0) {
        if (valueIn)
            lines[found].text = storedKey + '=' + stored;
        else
            lines.removeAt(found);
        return;
    }
    if (!valueIn)
        return;
    // New keys follow the section's last key, ahead of any blank lines or
    // comments that separate it from the next section.
    if (lines.at(lastEntry).eol.isEmpty())
        lines[lastEntry].eol = CrLf;
    lines.insert(lastEntry + 1, {key + '=' + stored, CrLf});
}

// Reads the file under its lock, lets `edit` change its lines (false: leave
// the file alone) and replaces it, unless that would write back the same
// bytes over an existing file. Returns why nothing was written, empty on
// success.
QString changeFile(const QString &path, const std::function<bool(Lines &)> &edit)
{
    if (path.isEmpty())
        return QStringLiteral("the file could not be read");
    const ChangeLock lock(path);
    if (!lock.why().isEmpty())
        return lock.why();
    QByteArray data;
    const QString why = loadForWrite(path, &data);
    if (!why.isEmpty())
        return why;
    Lines lines = splitLines(data);
    if (!edit(lines))
        return QString();
    const QByteArray out = joinLines(lines);
    if (out == data && QFile::exists(path))
        return QString();
    return saveFile(path, out);
}

// Every change is made in one turn: one lock, one read, one replace. Settings
// that belong together (a dialog's Apply) then reach the file together, and
// no other program, nor a crash between two keys, leaves a mix of old and
// new. When one change cannot be stored nothing is written; *failedKey names
// it. Returns why nothing was written, empty on success.
QString writeEntries(const QString &path, const QByteArray &sectionIn, const QList<Change> &changes,
                     QByteArray *failedKey)
{
    for (const Change &c : changes) {
        const QString why = badChange(sectionIn, c);
        if (!why.isEmpty()) {
            *failedKey = c.key;
            return why;
        }
    }
    const QByteArray section = sectionIn.trimmed();
    return changeFile(path, [&](Lines &lines) {
        for (const Change &c : changes)
            applyChange(lines, section, c.key, c.value);
        return true;
    });
}

QString clearSection(const QString &path, const QByteArray &section)
{
    return changeFile(path, [&](Lines &lines) {
        const qsizetype h = findSection(lines, section);
        if (h < 0)
            return false;
        QByteArray k, v;
        for (qsizetype i = sectionEnd(lines, h) - 1; i > h; --i)
            if (entry(lines.at(i).text, &k, &v))
                lines.removeAt(i);
        return true;
    });
}

qsizetype lastSeparator(const QString &p)
{
    return qMax(p.lastIndexOf(QLatin1Char('\\')), p.lastIndexOf(QLatin1Char('/')));
}

QString executableBaseName()
{
    if (!QCoreApplication::instance())
        return QString();
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

const QString UnregisteredText =
    QStringLiteral("[Section] and FileName Not Registered in Private.Ini!");
const QString UnregisteredTitle = QStringLiteral("IniFile Logic Error");

} // namespace

clsIniFile::clsIniFile()
{
    if (executableBaseName().trimmed().isEmpty())
        return;
    setSectionName(QStringLiteral("General"));
    setFullPath(defaultPath());
}

clsIniFile::clsIniFile(const QString &path)
{
    setSectionName(QStringLiteral("General"));
    setFullPath(path);
}

QString clsIniFile::defaultPath()
{
    const QString base = executableBaseName();
    if (base.trimmed().isEmpty())
        return QString();
    return defaultPath(QCoreApplication::applicationDirPath(), base);
}

QString clsIniFile::defaultPath(const QString &appDir, const QString &baseName)
{
    if (baseName.trimmed().isEmpty())
        return QString();
    const QString name = baseName + QStringLiteral(".INI");
    // An installed program keeps its settings per user even where its folder
    // could be written (a prefix in the user's home): several users, or a
    // reinstall, must not share or lose them.
    const QFileInfo dirInfo(appDir);
    if (dirInfo.isDir() && dirInfo.isWritable() && !Installation::isInstalled(appDir))
        return appDir + QLatin1Char('/') + name;
    const QString userDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/NCOrvex");
    QDir().mkpath(userDir);
    return userDir + QLatin1Char('/') + name;
}

void clsIniFile::setUseWinINI(bool bChoice)
{
    if (bChoice == m_useWinIni)
        return;
    m_useWinIni = bChoice;
    if (bChoice) {
#ifdef Q_OS_WIN
        m_fullPath = qEnvironmentVariable("WINDIR", QStringLiteral("C:\\WINDOWS")) +
                     QStringLiteral("\\WIN.INI");
        m_filePath = ExtractPath(m_fullPath);
        m_fileName = ExtractName(m_fullPath, 0);
        const qsizetype dot = m_fileName.indexOf(QLatin1Char('.'));
        if (dot >= 0)
            m_fileExt = m_fileName.mid(dot + 1);
#endif
    } else {
        setFullPath(m_privPath);
    }
}

void clsIniFile::setFullPath(const QString &NewPath)
{
    m_privPath = NewPath;
    m_fullPath = NewPath;
    m_filePath = ExtractPath(m_fullPath);
    m_fileName = ExtractName(m_fullPath, 0);
    m_fileExt = ExtractName(m_fullPath, 2);
    m_sectionRegistered = !m_sectionName.trimmed().isEmpty();
    m_useWinIni = false;
}

void clsIniFile::setSectionName(const QString &SetSection)
{
    m_sectionName = SetSection;
    m_sectionRegistered = !SetSection.trimmed().isEmpty();
}

QString clsIniFile::ExtractName(const QString &PathIn, qint16 RetChoice) const
{
    const QString p = PathIn.isEmpty() ? m_fullPath : PathIn;
    QString name;
    const qsizetype sep = lastSeparator(p);
    if (sep >= 0)
        name = p.mid(sep + 1);
    else if (p.indexOf(QLatin1Char(':')) == 1)
        name = p.mid(2);
    else
        name = p;
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (RetChoice == 1 && dot >= 0)
        name = name.left(dot);
    else if (RetChoice == 2 && dot >= 0)
        name = name.mid(dot + 1);
    return name.toUpper();
}

QString clsIniFile::ExtractPath(const QString &PathIn) const
{
    const QString p = PathIn.isEmpty() ? m_fullPath : PathIn;
    const qsizetype sep = lastSeparator(p);
    QString result = sep >= 0 ? p.left(sep + 1) : QDir::toNativeSeparators(QDir::currentPath());
    if (!result.endsWith(QLatin1Char('\\')) && !result.endsWith(QLatin1Char('/'))) {
        const bool slashStyle =
            result.contains(QLatin1Char('/')) && !result.contains(QLatin1Char('\\'));
        result += slashStyle ? QLatin1Char('/') : QLatin1Char('\\');
    }
    return result.toUpper();
}

bool clsIniFile::checkRegistered() const
{
    if (m_sectionRegistered)
        return true;
    Host::current().message(UnregisteredText, MsgIcon::Information, MsgButtons::Ok,
                            UnregisteredTitle);
    return false;
}

bool clsIniFile::registeredForWrite()
{
    if (checkRegistered())
        return true;
    m_lastError = UnregisteredText;
    return false;
}

bool clsIniFile::write(const QString &section, const QString &key, const QByteArray *value,
                       const QString &path)
{
    QByteArray failed;
    const QString why = writeEntries(path, section.toLatin1(), {{key.toLatin1(), value}}, &failed);
    if (why.isEmpty()) {
        m_lastError.clear();
        return true;
    }
    m_lastError = QStringLiteral("The setting \"%1\" was not written to %2: %3.")
                      .arg(key, ShownName(path), why);
    return false;
}

void clsIniFile::DeleteStrEntry(const QString &EntryName)
{
    if (!registeredForWrite())
        return;
    const QByteArray empty;
    write(m_sectionName, EntryName, &empty, m_fullPath);
}

void clsIniFile::DeleteNumEntry(const QString &EntryName)
{
    if (!registeredForWrite())
        return;
    if (m_useWinIni) {
        // The WIN.INI family cannot remove a key; zero stands for "none".
        const QByteArray zero("0");
        write(m_sectionName, EntryName, &zero, m_fullPath);
        return;
    }
    write(m_sectionName, EntryName, nullptr, m_fullPath);
}

void clsIniFile::DeleteSection()
{
    if (!registeredForWrite())
        return;
    const QString why = clearSection(m_fullPath, m_sectionName.toLatin1());
    m_lastError = why.isEmpty()
                      ? QString()
                      : QStringLiteral("The section \"%1\" of %2 was not emptied: %3.")
                            .arg(m_sectionName, QDir::toNativeSeparators(m_fullPath), why);
    m_sectionName.clear();
    m_sectionRegistered = false;
}

qint16 clsIniFile::GetInt(const QString &EntryName, qint16 DefaultInt)
{
    if (!checkRegistered())
        return 0;
    QByteArray raw;
    if (!lookup(m_fullPath, m_sectionName.toLatin1(), EntryName.toLatin1(), &raw))
        return DefaultInt;
    const QByteArray v = unquote(raw);
    if (v.isEmpty())
        return DefaultInt;
    // Leading digits only, as the profile functions read them ("12abc" is 12,
    // "abc" is 0); the sum wraps like their 32-bit result and keeps its low
    // 16 bits.
    qsizetype i = 0;
    bool negative = false;
    if (v.at(0) == '-' || v.at(0) == '+') {
        negative = v.at(0) == '-';
        ++i;
    }
    quint32 sum = 0;
    for (; i < v.size() && v.at(i) >= '0' && v.at(i) <= '9'; ++i)
        sum = sum * 10u + quint32(v.at(i) - '0');
    if (negative)
        sum = 0u - sum;
    return qint16(quint16(sum & 0xFFFFu));
}

QString clsIniFile::GetSectEntries()
{
    if (!checkRegistered())
        return QString();
    const QChar nul(0);
    const Lines lines = readLines(m_fullPath);
    QString out;
    const qsizetype h = findSection(lines, m_sectionName.toLatin1());
    if (h >= 0) {
        const qsizetype end = sectionEnd(lines, h);
        QByteArray k, v;
        for (qsizetype i = h + 1; i < end; ++i)
            if (entry(lines.at(i).text, &k, &v))
                out += QString::fromLatin1(k + '=' + v) + nul;
    }
    return out + nul;
}

qint16 clsIniFile::GetSectEntriesEx(QVector<QStringList> &DataArry)
{
    if (!m_sectionRegistered) {
        checkRegistered();
        return 0;
    }
    const QString all = GetSectEntries();
    if (all.size() <= 1)
        return 0;
    QStringList keys, values;
    const QStringList items = all.split(QChar(0));
    for (const QString &item : items) {
        if (item.isEmpty())
            break;
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        keys.append(eq < 0 ? item : item.left(eq));
        values.append(eq < 0 ? QString() : item.mid(eq + 1));
    }
    DataArry.resize(2);
    DataArry[0] = keys;
    DataArry[1] = values;
    return qint16(keys.size());
}

QString clsIniFile::GetSections()
{
    if (!checkRegistered())
        return QString();
    // A missing file has no sections; reporting it as an error would stop
    // every caller that only asks whether a section exists.
    if (!QFileInfo(m_fullPath).isFile())
        return QString();
    const QChar nul(0);
    QString out;
    // The names as reading and writing find them: "[Gen]eral]" is the
    // section "Gen", and "[ A ] ; note" the section "A".
    QByteArray name;
    for (const Line &l : readLines(m_fullPath))
        if (headerName(l.text, &name))
            out += QString::fromLatin1(name) + nul;
    if (out.isEmpty())
        return QString(2, nul);
    return out + nul;
}

qint16 clsIniFile::GetSectionsEx(QStringList &DataArry)
{
    if (!m_sectionRegistered) {
        checkRegistered();
        return 0;
    }
    const QString all = GetSections();
    if (all.isEmpty())
        return 0;
    QStringList names;
    for (const QString &item : all.split(QChar(0))) {
        if (item.isEmpty())
            break;
        names.append(item);
    }
    DataArry = names;
    return qint16(names.size());
}

QString clsIniFile::GetString(const QString &EntryName, const QString &DefaultStr)
{
    if (!checkRegistered())
        return QString();
    QByteArray raw;
    if (!lookup(m_fullPath, m_sectionName.toLatin1(), EntryName.toLatin1(), &raw)) {
        // The profile functions drop trailing blanks of the default.
        QString d = DefaultStr;
        while (d.endsWith(QLatin1Char(' ')))
            d.chop(1);
        return d;
    }
    return QString::fromLatin1(unquote(raw));
}

bool clsIniFile::GetTF(const QString &EntryName, bool DefaultInt)
{
    if (!checkRegistered())
        return false;
    const QString v =
        GetString(EntryName, DefaultInt ? QStringLiteral("True") : QStringLiteral("False"))
            .toUpper()
            .trimmed();
    static const QStringList yes = {
        QStringLiteral("YES"), QStringLiteral("Y"), QStringLiteral("TRUE"), QStringLiteral("T"),
        QStringLiteral("ON"),  QStringLiteral("1"), QStringLiteral("-1")};
    return yes.contains(v);
}

void clsIniFile::IniWrite(const QString &SectionName, const QString &EntryName,
                          const QString &NewVal, const QString &FullPath)
{
    const QByteArray value = NewVal.toLatin1();
    write(SectionName, EntryName, &value, m_useWinIni ? m_fullPath : FullPath);
}

qint16 clsIniFile::PutInt(const QString &EntryName, qint16 IntValue)
{
    if (!registeredForWrite())
        return 0;
    const QByteArray value = QByteArray::number(IntValue);
    return write(m_sectionName, EntryName, &value, m_fullPath) ? 1 : 0;
}

qint16 clsIniFile::PutString(const QString &EntryName, const QString &StrValue)
{
    if (!registeredForWrite())
        return 0;
    const QByteArray value = StrValue.toLatin1();
    return write(m_sectionName, EntryName, &value, m_fullPath) ? 1 : 0;
}

bool clsIniFile::PutTF(const QString &EntryName, bool IntValue)
{
    if (!registeredForWrite())
        return false;
    return PutString(EntryName, IntValue ? QStringLiteral("True") : QStringLiteral("False")) != 0;
}

bool clsIniFile::PutStrings(const QList<QPair<QString, QString>> &entries)
{
    if (!registeredForWrite())
        return false;
    QList<QByteArray> values;
    values.reserve(entries.size());
    QList<Change> changes;
    for (const auto &e : entries)
        values.append(e.second.toLatin1());
    for (qsizetype i = 0; i < entries.size(); ++i)
        changes.append({entries.at(i).first.toLatin1(), &values.at(i)});
    QByteArray failed;
    const QString why = writeEntries(m_fullPath, m_sectionName.toLatin1(), changes, &failed);
    if (why.isEmpty()) {
        m_lastError.clear();
        return true;
    }
    const QString path = ShownName(m_fullPath);
    m_lastError = failed.isEmpty()
                      ? QStringLiteral("The settings were not written to %1: %2.").arg(path, why)
                      : QStringLiteral("The setting \"%1\" was not written to %2: %3.")
                            .arg(QString::fromLatin1(failed), path, why);
    return false;
}

void clsIniFile::setLockTimes(int waitMs, int staleMs)
{
    lockWaitMs = waitMs;
    lockStaleMs = staleMs;
}

bool clsIniFile::SectExist(const QString &SectionName)
{
    if (!checkRegistered())
        return false;
    return findSection(readLines(m_fullPath), SectionName.toLatin1()) >= 0;
}
