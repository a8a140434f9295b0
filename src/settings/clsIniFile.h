#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// One INI file and one current section, read and written in the Windows INI
// text format (one byte per character). A line ends at CR LF, LF or a lone
// CR; a write keeps every other line's bytes and ending, and new lines end in
// CR LF. Reading trims a value and drops one pair of quotes around it, so a
// value that would lose blanks or quotes that way is written inside double
// quotes and reads back exactly. Every call goes to the file: a write
// replaces the file at once, and the next read through any object, or any
// program, sees it. Nothing is cached between calls.
//
// Paths keep their Windows-style reading for FileName, FilePath and FileExt
// (upper case, "\" as the separator, "/" accepted too); the file itself is
// opened with FullPath as given, so a native path works unchanged.
class clsIniFile
{
public:
    // The settings file of the running program (defaultPath()), section "General".
    // With no executable name (no application object) the object stays
    // unregistered: every member then shows the logic-error message.
    clsIniFile();
    // The given file, section "General".
    explicit clsIniFile(const QString &path);

    // Beside the executable, its base name + ".INI"; when the program is
    // installed (Installation::isInstalled) or its folder cannot be written,
    // the same name in the per-user configuration folder ("NCOrvex" under
    // the generic one), created if missing.
    // Empty when there is no executable name.
    static QString defaultPath();
    // The same rule for a given folder and base name.
    static QString defaultPath(const QString &appDir, const QString &baseName);

    QString PrivPath() const { return m_privPath; }
    // WIN.INI only exists on Windows; elsewhere the flag is remembered and
    // reads and writes stay on the private file.
    void setUseWinINI(bool bChoice);
    bool UseWinINI() const { return m_useWinIni; }
    void setFullPath(const QString &NewPath);
    QString FullPath() const { return m_fullPath; }
    void setSectionName(const QString &SetSection);
    QString SectionName() const { return m_sectionName; }
    QString FilePath() const { return m_filePath; }
    QString FileExt() const { return m_fileExt; }
    QString FileName() const { return m_fileName; }
    bool SectionRegistered() const { return m_sectionRegistered; }

    // RetChoice 0: the name; 1: the name before its first "."; 2: the text after it.
    QString ExtractName(const QString &PathIn, qint16 RetChoice) const;
    QString ExtractPath(const QString &PathIn) const;

    void DeleteStrEntry(const QString &EntryName);
    void DeleteNumEntry(const QString &EntryName);
    void DeleteSection();

    qint16 GetInt(const QString &EntryName, qint16 DefaultInt);
    // "key=value" NUL ... NUL; a single NUL for an empty or missing section.
    QString GetSectEntries();
    // DataArry[0] the keys, DataArry[1] the values; returns the count.
    qint16 GetSectEntriesEx(QVector<QStringList> &DataArry);
    // Section names, each followed by NUL, and one more NUL.
    QString GetSections();
    qint16 GetSectionsEx(QStringList &DataArry);
    QString GetString(const QString &EntryName, const QString &DefaultStr);
    bool GetTF(const QString &EntryName, bool DefaultInt);
    // Writes to the given section of the given file, not the object's.
    // Like every write it can fail (LastError says why).
    void IniWrite(const QString &SectionName, const QString &EntryName, const QString &NewVal,
                  const QString &FullPath);
    qint16 PutInt(const QString &EntryName, qint16 IntValue);
    qint16 PutString(const QString &EntryName, const QString &StrValue);
    bool PutTF(const QString &EntryName, bool IntValue);
    // Several keys of the section in one change: one lock, one read, one
    // replace, so that another program, or a crash half-way, never sees some
    // of them new and the rest old. When any one of them cannot be stored,
    // none is written (LastError names it).
    bool PutStrings(const QList<QPair<QString, QString>> &entries);
    bool SectExist(const QString &SectionName);

    // Why the last write, delete or PutX failed, naming the key and the file;
    // empty after one that succeeded. A value is stored on one line, so one
    // holding CR or LF is refused and the file stays as it was; so is a key
    // or section name that could not be found again as written.
    QString LastError() const { return m_lastError; }

    // Programs sharing one file take turns to change it through a lock file
    // beside it (its name + ".lock"; one waiting for it holds its name +
    // ".lock.queue", so that turns alternate). A write waits up to waitMs
    // for another program's turn and then fails (LastError names the lock
    // file). A lock left by a program that has ended is taken over at once;
    // one older than staleMs whose owner cannot be checked (another machine
    // on a share) is taken over too. By default 5000 and 4000.
    static void setLockTimes(int waitMs, int staleMs);

private:
    bool checkRegistered() const;
    bool registeredForWrite();
    bool write(const QString &section, const QString &key, const QByteArray *value,
               const QString &path);

    QString m_sectionName;
    QString m_fileName;
    QString m_filePath;
    QString m_fullPath;
    QString m_privPath;
    QString m_fileExt;
    bool m_sectionRegistered = false;
    bool m_useWinIni = false;
    QString m_lastError;
};
