/*
 * Answers every resource request with an invalid QVariant instead of loading it.
 */
#include "core/documents/offline_text_document.h"

OfflineTextDocument::OfflineTextDocument(QObject* parent) : QTextDocument(parent) {}

QVariant OfflineTextDocument::loadResource(int, const QUrl&)
{
    return QVariant();
}
