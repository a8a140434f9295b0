#pragma once

#include <QString>
#include <QWidget>

class DocumentText;
class ShellDialogs;

// One NC program in the main window. The caption is "Document n" while the
// program has no file, else the file's full path.
class frmDocument : public QWidget
{
    Q_OBJECT
public:
    explicit frmDocument(ShellDialogs *dialogs, QWidget *parent = nullptr);

    DocumentText *rtfText = nullptr;
    // The change mark: empty when new, "Changed" after an edit, "Saved"
    // after an open or a save. Only "Changed" prompts on closing.
    QString Tag;

    QString caption() const { return windowTitle(); }
    void setCaption(const QString &caption) { setWindowTitle(caption); }
    // The file the document is kept in: set when it is opened or saved,
    // and never read back from the caption, since a path may well begin
    // with "Document". The caption becomes the path.
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &path);
    bool isUntitled() const { return m_filePath.isEmpty(); }
    // The file holds exactly the text: after an open (setTextInFile) or a
    // save, until the next edit.
    bool textIsInFile() const { return m_textInFile; }
    void setTextInFile() { m_textInFile = true; }
    // True once the window has accepted closing; its slot is then free.
    bool isClosed() const { return m_closed; }

    // Writes the text to `path`; on failure shows a message naming the file
    // and the reason and returns false.
    bool writeTo(const QString &path);
    // Saves to the caption's path, asking for a name when untitled. False
    // when nothing was written.
    bool SaveDocument();

signals:
    // The whole text was written to a file.
    void textWritten();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ShellDialogs *m_dialogs;
    QString m_filePath;
    bool m_closed = false;
    bool m_textInFile = false;
};
