#pragma once

#include <QWidget>

class QLineEdit;
class QTextBrowser;

// Shows the program's help pages.
class HelpViewer : public QWidget
{
    Q_OBJECT
public:
    explicit HelpViewer(QWidget *parent = nullptr);
    // `source` is a file path or a URL (qrc: included).
    bool open(const QString &source, QString *error);
    // Puts the focus in the search box, empty, as a keyword search starts.
    void startSearch();

private:
    QTextBrowser *m_browser;
    QLineEdit *m_search;
};
