#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class ToolpathJob;
class ToolpathView;
struct ToolpathResult;

// The toolpath dock: the view, its view buttons, a status line with the
// program's extents and run time, and the interpreter's diagnostics. The
// program is interpreted off the user-interface thread; until a new result is
// ready the last complete one stays on show.
class ToolpathPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ToolpathPanel(QWidget *parent = nullptr);
    ~ToolpathPanel() override;

    // Interprets the text once typing pauses (~300 ms), dropping any run a
    // newer text makes stale.
    void setProgram(const QByteArray &text);
    // The same, from a file read in pieces.
    void setProgramFile(const QString &path);
    // A line shown after the figures (what the picture is of); empty for none.
    void setNote(const QString &note);
    // The caret's line (1-based): its moves are highlighted.
    void setCaretLine(int line);
    // The last line sent to the control; -1 for none.
    void setSentLine(int line);

    ToolpathView *view() const { return m_view; }
    // "Detect" (a lathe when the program turns in the ZX plane alone),
    // "Mill" or "Lathe": the program is interpreted again at a change.
    QComboBox *machineChoice() const { return m_machine; }
    // How long edits are let settle before the program is interpreted again.
    void setSettleInterval(int ms) { m_settle.setInterval(ms); }

signals:
    // A move or a diagnostic was clicked: the editor goes to this line.
    void lineActivated(int line);
    // A new picture is on show.
    void resultReady();

private:
    void interpret();
    void showResult(std::shared_ptr<const ToolpathResult> result);
    void activateDiagnostic(QListWidgetItem *item);

    ToolpathView *m_view = nullptr;
    ToolpathJob *m_job = nullptr;
    QLabel *m_status = nullptr;
    QListWidget *m_diagnostics = nullptr;
    QComboBox *m_machine = nullptr;
    QTimer m_settle;
    QByteArray m_text;
    QString m_path;
    QString m_figures;
    QString m_note;
    bool m_fromFile = false;
};
