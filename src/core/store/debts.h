#pragma once

// TEMPORARY: a stand-in for the store's debts module so that the "Борги" page
// builds before the store side is merged. Dropped at the merge.

#include "core/money/currency.h"
#include "core/store/row.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QVector>

#include <array>
#include <map>
#include <optional>

#define KELVO_DEBTS_TEMP_STUB 1

class Repo;

inline constexpr int AGE_BUCKETS = 4; // 0–30, 31–60, 61–90, over 90 days
using AgedCents = std::array<qint64, AGE_BUCKETS>;
using AgedByCurrency = std::map<QString, AgedCents>;

struct AgedItem {
    qint64 project_id = 0;
    qint64 engagement_id = 0;
    QString project_number;
    QDate date;
    QString title;
    QString currency;
    qint64 cents = 0;
    QDate aged_from;
    int bucket = 0;
    QVector<qint64> invoice_ids;
    QStringList invoice_numbers;
};
struct ClientAgeing {
    qint64 client_id = 0;
    QString name;
    QString email;
    AgedByCurrency owed;
    QVector<AgedItem> items;
    std::optional<QDateTime> last_reminder;
};
struct ActorAgeing {
    qint64 actor_id = 0;
    QString name;
    AgedByCurrency owed;
    CurrencyMap balance;
    QVector<AgedItem> items;
};
struct DebtsAgeing {
    QDate as_of;
    QVector<ClientAgeing> clients;
    QVector<ActorAgeing> actors;
    AgedByCurrency client_totals, actor_totals;
};
DebtsAgeing debts_ageing(Repo& repo, const QDate& as_of);
struct MonthFlow {
    QDate month;
    std::map<QString, qint64> received_cents, paid_cents;
};
QVector<MonthFlow> money_by_month(Repo& repo, const QDate& last_month, int months = 12);
Rows payments_in_month(Repo& repo, const QDate& month);
struct ReminderLetter {
    QString to;
    QString subject;
    QString body;
    QStringList attachments;
    QStringList missing;
    QVector<qint64> project_ids;
};
ReminderLetter reminder_letter(Repo& repo, qint64 client_id, const QDate& as_of);
// Records a sent reminder in the send history (the client's last reminder).
void record_reminder(Repo& repo, qint64 client_id, const QString& sent_to, const QString& subject,
                     const QString& body);
