/*
 * Reduces a send history to one entry per document and words that entry for the screen.
 * last_sent_by_document picks the entry and formats its time once; text and tooltip then just join
 * the two finished strings. tell_sent needs no history and reports a single send.
 */
#include "ui/widgets/last_sent.h"

#include "ui/message_box.h"

#include <QDateTime>

QString LastSent::text() const
{
    return when + QStringLiteral(", ") + to;
}

QString LastSent::tooltip() const
{
    return QStringLiteral("Надіслано ") + when + QStringLiteral(" на ") + to;
}

QHash<qint64, LastSent> last_sent_by_document(const Rows& history)
{
    QHash<qint64, LastSent> last;
    // Newest first: the first entry of a document is its last send.
    for (const Row& entry : history) {
        const qint64 document = entry.integer(QStringLiteral("document_id"));
        if (last.contains(document))
            continue;
        // The store keeps the time in UTC; the screen shows the local time.
        const QString stored = entry.text(QStringLiteral("sent_at"));
        // The parsed clock reading is relabelled as UTC, not shifted, before it is converted:
        // 2024-10-01T09:30:00 becomes 2024-10-01 12:30 on a screen at UTC+3.
        QDateTime at = QDateTime::fromString(stored, Qt::ISODate);
        // Text that does not parse as a time is shown as stored, cut after the minutes.
        QString when = stored.left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
        if (at.isValid()) {
            at.setTimeSpec(Qt::UTC);
            when = at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        }
        last.insert(document, {.when = when, .to = entry.text(QStringLiteral("sent_to_email"))});
    }
    return last;
}

void tell_sent(QWidget* parent, const QString& recipient)
{
    MessageBox::information(parent, QStringLiteral("Лист надіслано"),
                            QStringLiteral("Лист надіслано на ") + recipient.trimmed() + QLatin1Char('.'));
}
