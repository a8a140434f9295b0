#include "settings/clsIniFile.h"

#include "host/Host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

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

Lines splitLines(const QByteArray &data)
{
    Lines lines;
    qsizetype pos = 0;
    const qsizetype n = data.size();
    while (pos < n) {
        const qsizetype lf = data.indexOf('\n', pos);
        if (lf < 0) {
            lines.append({data.mid(pos), QByteArray()});
            break;
        }
        qsizetype end = lf;
        QByteArray eol("\n");
        if (end > pos && data.at(end - 1) == '\r') {
            --end;
            eol = CrLf;
        }
        lines.append({data.mid(pos, end - pos), eol});
        pos = lf + 1;
    }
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
        if (headerName(lines.at(i).text, &name) && sameName(name, section))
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

bool saveFile(const QString &path, const QByteArray &data)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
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
        if (entry(lines.at(i).text, &k, &v) && sameName(k, key)) {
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

// value null: remove the key.
bool writeEntry(const QString &path, const QByteArray &section, const QByteArray &key,
                const QByteArray *value)
{
    if (key.trimmed().isEmpty())
        return false;
    QByteArray data;
    if (!readFile(path, &data))
        return false;
    Lines lines = splitLines(data);
    const qsizetype h = findSection(lines, section);
    if (h < 0) {
        if (!value)
            return true;
        if (!lines.isEmpty() && lines.last().eol.isEmpty())
            lines.last().eol = CrLf;
        lines.append({'[' + section + ']', CrLf});
        lines.append({key + '=' + *value, CrLf});
    } else {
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
            if (value)
                lines[found].text = storedKey + '=' + *value;
            else
                lines.removeAt(found);
        } else {
            if (!value)
                return true;
            // New keys follow the section's last key, ahead of any blank
            // lines or comments that separate it from the next section.
            if (lines.at(lastEntry).eol.isEmpty())
                lines[lastEntry].eol = CrLf;
            lines.insert(lastEntry + 1, {key + '=' + *value, CrLf});
        }
    }
    const QByteArray out = joinLines(lines);
    if (out == data && QFile::exists(path))
        return true;
    return saveFile(path, out);
}

bool clearSection(const QString &path, const QByteArray &section)
{
    QByteArray data;
    if (!readFile(path, &data))
        return false;
    Lines lines = splitLines(data);
    const qsizetype h = findSection(lines, section);
    if (h < 0)
        return true;
    qsizetype end = sectionEnd(lines, h);
    QByteArray k, v;
    for (qsizetype i = end - 1; i > h; --i)
        if (entry(lines.at(i).text, &k, &v))
            lines.removeAt(i);
    return saveFile(path, joinLines(lines));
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
    const QFileInfo dirInfo(appDir);
    if (dirInfo.isDir() && dirInfo.isWritable())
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

void clsIniFile::DeleteStrEntry(const QString &EntryName)
{
    if (!checkRegistered())
        return;
    const QByteArray empty;
    writeEntry(m_fullPath, m_sectionName.toLatin1(), EntryName.toLatin1(), &empty);
}

void clsIniFile::DeleteNumEntry(const QString &EntryName)
{
    if (!checkRegistered())
        return;
    if (m_useWinIni) {
        // The WIN.INI family cannot remove a key; zero stands for "none".
        const QByteArray zero("0");
        writeEntry(m_fullPath, m_sectionName.toLatin1(), EntryName.toLatin1(), &zero);
        return;
    }
    writeEntry(m_fullPath, m_sectionName.toLatin1(), EntryName.toLatin1(), nullptr);
}

void clsIniFile::DeleteSection()
{
    if (!checkRegistered())
        return;
    clearSection(m_fullPath, m_sectionName.toLatin1());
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

QString clsIniFile::StripComment(const QString &line)
{
    const qsizetype semi = line.indexOf(QLatin1Char(';'));
    if (semi == 0)
        return QString();
    return (semi > 0 ? line.left(semi) : line).trimmed();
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
    for (const Line &l : readLines(m_fullPath)) {
        const QString t = StripComment(QString::fromLatin1(l.text));
        if (t.startsWith(QLatin1Char('[')) && t.indexOf(QLatin1Char(']')) == t.size() - 1)
            out += t.mid(1, t.size() - 2) + nul;
    }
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
    writeEntry(m_useWinIni ? m_fullPath : FullPath, SectionName.toLatin1(), EntryName.toLatin1(),
               &value);
}

qint16 clsIniFile::PutInt(const QString &EntryName, qint16 IntValue)
{
    if (!checkRegistered())
        return 0;
    const QByteArray value = QByteArray::number(IntValue);
    return writeEntry(m_fullPath, m_sectionName.toLatin1(), EntryName.toLatin1(), &value) ? 1 : 0;
}

qint16 clsIniFile::PutString(const QString &EntryName, const QString &StrValue)
{
    if (!checkRegistered())
        return 0;
    const QByteArray value = StrValue.toLatin1();
    return writeEntry(m_fullPath, m_sectionName.toLatin1(), EntryName.toLatin1(), &value) ? 1 : 0;
}

bool clsIniFile::PutTF(const QString &EntryName, bool IntValue)
{
    if (!checkRegistered())
        return false;
    return PutString(EntryName, IntValue ? QStringLiteral("True") : QStringLiteral("False")) != 0;
}

bool clsIniFile::SectExist(const QString &SectionName)
{
    if (!checkRegistered())
        return false;
    const QString list = GetSections();
    if (list.isEmpty())
        return false;
    const QChar nul(0);
    return (QString(nul) + list.toUpper()).contains(nul + SectionName.toUpper() + nul);
}
