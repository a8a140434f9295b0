#pragma once

#include "receive/ReceiveFromCnc.h"

#include <QPointer>

#include <functional>

class DocumentText;

// The document an upload fills, in the editor: whatever document window is
// active at each insertion, as the operator may switch windows meanwhile.
// Should none be active, the text goes to the document the upload made.
class DocumentReceiver : public ReceiveDocument
{
public:
    DocumentReceiver(std::function<DocumentText *()> newDocument,
                     std::function<DocumentText *()> activeDocument);

    void newDocument() override;
    qsizetype length() const override;
    void append(const QByteArray &text) override;
    void keepLast(qsizetype count) override;
    bool loadFile(const QString &path, QString *error) override;

private:
    DocumentText *target() const;

    std::function<DocumentText *()> m_new;
    std::function<DocumentText *()> m_active;
    QPointer<DocumentText> m_made;
};
