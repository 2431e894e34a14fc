#pragma once

#include "core/store/row.h"

#include <QHash>
#include <QString>

class QWidget;

// When and to whom a document was last sent, from the store's send history.
struct LastSent {
    QString when; // "yyyy-MM-dd HH:mm"
    QString to;   // the address
    // "2024-10-01 12:30, mail@example.com"
    QString text() const;
    // "Надіслано 2024-10-01 12:30 на mail@example.com"
    QString tooltip() const;
};

// The last send of every document in `history` (a send history, newest
// first, as the store lists it), by document id.
QHash<qint64, LastSent> last_sent_by_document(const Rows& history);

// The short confirmation after a successful send.
void tell_sent(QWidget* parent, const QString& recipient);
