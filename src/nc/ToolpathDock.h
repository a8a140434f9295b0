#pragma once

#include <QDockWidget>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QsciScintilla;
class ToolpathPanel;

// The toolpath beside the documents, following the active one: its text is
// interpreted again once edits settle, the caret's line is highlighted, and
// a click on a move or a diagnostic puts the caret on its line. Nothing is
// interpreted while the dock is hidden, so that it costs nothing unasked.
class ToolpathDock : public QDockWidget
{
    Q_OBJECT
public:
    explicit ToolpathDock(QWidget *parent = nullptr);

    // The editor to follow; nullptr when no document is open.
    void follow(QsciScintilla *editor);
    ToolpathPanel *panel() const { return m_panel; }
    // The last line a transfer of `editor`'s document has sent, marked while
    // that document is the one followed; -1 takes the mark away.
    void setSentLine(QsciScintilla *editor, int line);

    // Where a document too large to copy is read from: its file (empty for
    // a document without one), and whether it has edits the file does not
    // hold. Nothing for a document whose text is copied for the interpreter.
    struct FileSource {
        QString path;
        bool edited = false;
    };
    using FileOf = std::function<std::optional<FileSource>(QsciScintilla *)>;
    void setFileOf(FileOf fileOf) { m_fileOf = std::move(fileOf); }
    // `editor`'s text was written to its file: a document read from its
    // file is read again.
    void textWritten(QsciScintilla *editor);

    // How long edits settle before the text is read again.
    static constexpr int SettleMs = 300;

private:
    void textChanged();
    void refresh();
    void goToLine(int line);

    ToolpathPanel *m_panel;
    QPointer<QsciScintilla> m_editor;
    QList<QMetaObject::Connection> m_connections;
    QTimer m_settle;
    bool m_stale = false; // the editor changed while the dock was hidden
    QPointer<QsciScintilla> m_sentEditor;
    int m_sentLine = -1;
    FileOf m_fileOf;
    QString m_shownFile; // the file the picture was made from
};
