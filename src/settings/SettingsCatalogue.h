#pragma once

#include <QList>
#include <QString>

class clsIniFile;
class QSettings;

// Every setting the program keeps between runs, with its store, kind and
// default. The key names are part of the file format and stay exactly as
// stored files spell them, misspellings included.
namespace SettingsCatalogue
{

enum class Store {
    Ini,  // the settings file, section "General"
    User, // the per-user store (QSettings), group "Settings"
};

enum class Kind {
    Int,          // 16-bit integer: a list index, a check-box state (0/1) or a count
    Text,         // stored as typed
    EncodedText,  // multi-line text, line breaks stored as "##"
    HistoryItem,  // text under the key name followed by a 0-based index
    HistoryCount, // entry count of a history, 0 to HistoryLimit
    Twips,        // window geometry, text of a single-precision number
};

struct Setting {
    const char *key;
    Store store;
    Kind kind;
    qint16 defaultInt;       // Int and Twips
    const char *defaultText; // Text, EncodedText, HistoryItem
};

// Options dialog.
inline constexpr Setting Baudrate{"Baudrate", Store::Ini, Kind::Int, 5, ""};
inline constexpr Setting ComPort{"COM Port", Store::Ini, Kind::Int, 0, ""};
inline constexpr Setting RS422Mode{"RS422 Mode", Store::Ini, Kind::Int, 0, ""};
inline constexpr Setting EmbeddedOptimization{"Embedded Optimiziation", Store::Ini, Kind::Int, 1,
                                              ""};
// The folders, besides a program's own, that embedded files may come from,
// separated by ";".
inline constexpr Setting EmbeddedFolders{"Embedded Folders", Store::Ini, Kind::Text, 0, ""};
inline constexpr Setting BuildNCOptimization{"BuildNC Optimiziation", Store::Ini, Kind::Int, 0, ""};
inline constexpr Setting PrepCode{"Prep Code", Store::Ini, Kind::EncodedText, 0, ""};
inline constexpr Setting FinishCode{"Finish Code", Store::Ini, Kind::EncodedText, 0, ""};
// The device each COM port reaches; an absent or empty key keeps the
// platform's default device (PortMap::defaultDevice).
inline constexpr Setting Com1Device{"COM 1 Device", Store::Ini, Kind::Text, 0, ""};
inline constexpr Setting Com2Device{"COM 2 Device", Store::Ini, Kind::Text, 0, ""};
inline constexpr Setting Com3Device{"COM 3 Device", Store::Ini, Kind::Text, 0, ""};
inline constexpr Setting Com4Device{"COM 4 Device", Store::Ini, Kind::Text, 0, ""};

// DNC dialog.
inline constexpr Setting DncOptions{"DNC Options", Store::Ini, Kind::Int, 0, ""};
inline constexpr Setting Protocol{"Protocol", Store::Ini, Kind::Int, 1, ""};
inline constexpr Setting StartingBlock{"Starting Block", Store::Ini, Kind::Int, 0, ""};
inline constexpr Setting SBNumber{"SB Number", Store::Ini, Kind::Text, 0, ""};
inline constexpr Setting ErrorChecking{"Error Checking", Store::Ini, Kind::Int, 1, ""};
inline constexpr Setting Loop{"Loop", Store::Ini, Kind::Int, 0, ""};
inline constexpr Setting LoopAmount{"Loop Amount", Store::Ini, Kind::Text, 0, ""};
inline constexpr Setting DirectStartingBlock{"Direct Starting Block", Store::Ini, Kind::Int, 0, ""};
inline constexpr Setting DirectSBNumber{"Direct SB Number", Store::Ini, Kind::Text, 0, ""};

// Upload dialog.
inline constexpr Setting PUOption{"PUOption", Store::Ini, Kind::Int, 0, ""};

// Replace dialog.
inline constexpr Setting ReplaceRange{"Replace Range", Store::Ini, Kind::Int, 0, ""};
inline constexpr Setting ReplaceWholeWord{"Replace Whole Word", Store::Ini, Kind::Int, 0, ""};
inline constexpr Setting ReplaceMatchCase{"Replace Match Case", Store::Ini, Kind::Int, 0, ""};
inline constexpr Setting RSearchItemSize{"RSearch Item Size", Store::Ini, Kind::HistoryCount, 0,
                                         ""};
inline constexpr Setting RSearchItem{"RSearchItem", Store::Ini, Kind::HistoryItem, 0, ""};
inline constexpr Setting ReplaceItemSize{"Replace Item Size", Store::Ini, Kind::HistoryCount, 0,
                                         ""};
inline constexpr Setting ReplaceItem{"ReplaceItem", Store::Ini, Kind::HistoryItem, 0, ""};

// Find dialog.
inline constexpr Setting SearchWholeWord{"Search Whole Word", Store::Ini, Kind::Int, 0, ""};
inline constexpr Setting SearchWordWrap{"Search Word Wrap", Store::Ini, Kind::Int, 0, ""};
inline constexpr Setting SearchMatchCase{"Search Match Case", Store::Ini, Kind::Int, 0, ""};
inline constexpr Setting SearchItemSize{"Search Item Size", Store::Ini, Kind::HistoryCount, 0, ""};
inline constexpr Setting SearchItem{"SearchItem", Store::Ini, Kind::HistoryItem, 0, ""};

// Main window geometry, in twips, in the per-user store.
inline constexpr Setting MainLeft{"MainLeft", Store::User, Kind::Twips, 1000, ""};
inline constexpr Setting MainTop{"MainTop", Store::User, Kind::Twips, 1000, ""};
inline constexpr Setting MainWidth{"MainWidth", Store::User, Kind::Twips, 6500, ""};
inline constexpr Setting MainHeight{"MainHeight", Store::User, Kind::Twips, 6500, ""};

// The dialogs keep at most this many entries of a history.
inline constexpr int HistoryLimit = 10;

// The per-user store: QSettings(QSettings::UserScope, UserOrganization,
// UserApplication), keys in group UserGroup.
inline constexpr char UserOrganization[] = "NCOrvex";
inline constexpr char UserApplication[] = "NCOrvex";
inline constexpr char UserGroup[] = "Settings";

// Every setting above, in this order.
const QList<Setting> &all();

// com 1 to 4.
const Setting &comDevice(int com);

// The key of history item n: "SearchItem" and 0 give "SearchItem0".
QString itemKey(const Setting &history, int n);

// Reads and writes through the settings file, with the setting's default.
// A history count reads as 0 to HistoryLimit whatever the file holds: the
// dialogs read that many items, each from the file. A write gives false when
// nothing was written (clsIniFile::LastError says why).
qint16 readInt(clsIniFile &ini, const Setting &s);
QString readText(clsIniFile &ini, const Setting &s);
QString readItem(clsIniFile &ini, const Setting &history, int n);
bool writeInt(clsIniFile &ini, const Setting &s, qint16 value);
bool writeText(clsIniFile &ini, const Setting &s, const QString &value);
bool writeItem(clsIniFile &ini, const Setting &history, int n, const QString &value);

// Geometry in the per-user store (group handled here). A stored text that is
// not a finite number gives the default.
float readTwips(QSettings &store, const Setting &s);
void writeTwips(QSettings &store, const Setting &s, float twips);

// Multi-line texts on one INI line: every CR LF becomes "##" and back. The
// length never changes. Not reversible: a "##" typed by the operator comes
// back as a line break, and a line ending in "#" comes back with that "#" at
// the start of the next line; stored files rely on exactly this.
QString EncodeLineBreaks(const QString &text);
QString DecodeLineBreaks(const QString &text);

} // namespace SettingsCatalogue
