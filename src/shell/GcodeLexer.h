#pragma once

#include <Qsci/qscilexercustom.h>

#include <vector>

// Highlighting for NC programs: comments, block numbers, G and M codes, axis
// words and tape marks.
class GcodeLexer : public QsciLexerCustom
{
    Q_OBJECT
public:
    explicit GcodeLexer(QObject *parent = nullptr);

    const char *language() const override;
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QFont defaultFont(int style) const override;
    void styleText(int start, int end) override;

    void setBaseFont(const QFont &font);
    // Colours the lines on screen (after a scroll into a region a large
    // jump left uncoloured).
    void styleVisible();

private:
    void styleRange(int start, int end);

    QFont m_font;
    std::vector<char> m_styles;
};
