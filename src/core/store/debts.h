#pragma once

// Who owes what and since when, on both sides: what clients owe the studio and
// what the studio owes its voice actors, per currency (never converted), split
// by age; the money that came in and went out per month; the reminder letter
// to a client that owes.
//
// The debt of an owner in a currency is the store's own (OwnerMoney::debt:
// what unpaid exceeds the balance by). The balance pays the oldest unpaid items
// first, so what stays owed is the newest: the debt is laid on the unpaid
// items from the newest back, the last one reached owing only the part the
// debt still needs. When the balance is negative (more marked paid than was
// paid), the debt exceeds the unpaid items, and the rest is laid the same way,
// newest first, on the items marked paid that the money does not back.
// The buckets of an owner in a currency therefore always add up to its debt.

#include "core/money/currency.h"
#include "core/store/repository.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <map>
#include <optional>

inline constexpr int AGE_BUCKETS = 4; // 0–30, 31–60, 61–90, over 90 days
using AgedCents = std::array<qint64, AGE_BUCKETS>;   // whole hundredths per bucket
using AgedByCurrency = std::map<QString, AgedCents>; // currency code -> buckets; never converted

// The bucket of a debt aged from `aged_from` on `as_of`: 0 up to 30 days, 1 up
// to 60, 2 up to 90, 3 beyond. A date after as_of (or none) gives 0.
int age_bucket(const QDate& aged_from, const QDate& as_of);

// One owed project (client side) or engagement (actor side).
struct AgedItem {
    qint64 project_id = 0;
    qint64 engagement_id = 0; // 0 on the client side
    QString project_number;
    QDate date; // the project's own date (invalid when it has none)
    QString title;
    QString currency;
    qint64 cents = 0; // the part of its price still owed
    // Client side: the date of the earliest invoice covering the project, else
    // the project's date, else the day it was created. Actor side: the
    // project's date, else the day it was created.
    QDate aged_from;
    int bucket = 0;
    bool marked_paid = false; // owed although marked paid (a payment was deleted)
    QVector<qint64> invoice_ids; // client side: the invoices covering it, oldest first
    QStringList invoice_numbers;
};

struct ClientAgeing {
    qint64 client_id = 0;
    QString name; // company, else display name
    QString email;
    AgedByCurrency owed;
    QVector<AgedItem> items; // newest first within a currency
    std::optional<QDateTime> last_reminder; // the last "client_reminder" in the send history
};

struct ActorAgeing {
    qint64 actor_id = 0;
    QString name;
    AgedByCurrency owed;
    CurrencyMap balance; // the actor's balance per currency, as the store has it
    QVector<AgedItem> items;
};

struct DebtsAgeing {
    QDate as_of;
    QVector<ClientAgeing> clients; // those that owe, by name
    QVector<ActorAgeing> actors;   // those owed, by name
    AgedByCurrency client_totals, actor_totals;
};

// One read of each table, no query per owner.
DebtsAgeing debts_ageing(Repo& repo, const QDate& as_of);

// The ageing of one client alone (empty owed and items when it owes nothing).
ClientAgeing client_ageing(Repo& repo, qint64 client_id, const QDate& as_of);

// Client payments received and actor payments made, per month and currency.
struct MonthFlow {
    QDate month; // its first day
    std::map<QString, qint64> received_cents, paid_cents;
};
// `months` months ending with the month of `last_month`, oldest first.
QVector<MonthFlow> money_by_month(Repo& repo, const QDate& last_month, int months = 12);

// Both sides' payments of the month of `month`, by date then id: payment_id,
// date, side ("client"/"actor"), owner_id, who, amount, currency, comment.
Rows payments_in_month(Repo& repo, const QDate& month);

// ------------------------------------------------------------ reminders

inline constexpr char CLIENT_REMINDER_TEMPLATE[] = "client_reminder";

struct ReminderLetter {
    QString to;
    QString subject;
    QString body;
    QStringList attachments; // the invoice PDFs that are on disk
    QStringList missing;     // the invoices whose files are not, as "Рахунок {number}: {path}"
    QVector<qint64> project_ids;
    QVector<qint64> invoice_ids; // every invoice covering the owed projects
};

// The letter from the template "client_reminder" for what the client owes on
// `as_of`, with the studio's signature.
ReminderLetter reminder_letter(Repo& repo, qint64 client_id, const QDate& as_of);

// Records a sent reminder in the send history (template "client_reminder").
qint64 record_reminder(Repo& repo, qint64 client_id, const ReminderLetter& sent);
