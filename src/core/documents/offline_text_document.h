#pragma once

#include <QTextDocument>

// A rich-text document that never loads a resource: images, style sheets
// and anything else its HTML names stay unloaded, so showing or printing
// text that came from elsewhere never reads a file or the network.
class OfflineTextDocument : public QTextDocument {
public:
    explicit OfflineTextDocument(QObject* parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
