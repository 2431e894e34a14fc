// TEMPORARY fake data for laying out the "Борги" page; dropped at the merge.
#include "core/store/debts.h"

#include "core/store/repository.h"

namespace {
int bucket_of(const QDate& from, const QDate& as_of)
{
    const qint64 days = from.daysTo(as_of);
    return days <= 30 ? 0 : days <= 60 ? 1 : days <= 90 ? 2 : 3;
}
AgedItem item(qint64 id, const QDate& as_of, int days_ago, const QString& currency, qint64 cents)
{
    AgedItem it;
    it.project_id = id;
    it.project_number = QStringLiteral("2026-%1").arg(id, 4, 10, QLatin1Char('0'));
    it.date = as_of.addDays(-days_ago);
    it.aged_from = it.date;
    it.title = QStringLiteral("Дубляж серії %1").arg(id);
    it.currency = currency;
    it.cents = cents;
    it.bucket = bucket_of(it.date, as_of);
    if (id % 2) {
        it.invoice_ids = {id};
        it.invoice_numbers = {QStringLiteral("Р-%1").arg(id)};
    }
    return it;
}
void add(AgedByCurrency& map, const AgedItem& it)
{
    map[it.currency][size_t(it.bucket)] += it.cents;
}
} // namespace

DebtsAgeing debts_ageing(Repo&, const QDate& as_of)
{
    DebtsAgeing d;
    d.as_of = as_of;
    const QStringList names = {QStringLiteral("ТОВ «Кіностудія Південь»"), QStringLiteral("Медіагрупа Схід"),
                               QStringLiteral("Animation House"), QStringLiteral("ФОП Коваленко")};
    qint64 id = 1;
    for (int c = 0; c < names.size(); ++c) {
        ClientAgeing ca;
        ca.client_id = c + 1;
        ca.name = names[c];
        ca.email = c == 3 ? QString() : QStringLiteral("client%1@example.com").arg(c + 1);
        if (c == 1)
            ca.last_reminder = QDateTime(as_of.addDays(-3), QTime(10, 0));
        for (int k = 0; k < 3 + c; ++k) {
            const AgedItem it = item(id++, as_of, 15 + 29 * k, k % 3 == 2 ? "USD" : "UAH", 150000 + 12345 * k);
            ca.items.append(it);
            add(ca.owed, it);
            add(d.client_totals, it);
        }
        d.clients.append(ca);
    }
    for (int a = 0; a < 3; ++a) {
        ActorAgeing aa;
        aa.actor_id = a + 1;
        aa.name = QStringList{QStringLiteral("Олена Петренко"), QStringLiteral("Іван Гончар"),
                              QStringLiteral("Марта Лис")}[a];
        for (int k = 0; k < 2 + a; ++k) {
            AgedItem it = item(id++, as_of, 10 + 35 * k, k == 2 ? "EUR" : "UAH", 40000 + 5000 * k);
            it.engagement_id = it.project_id;
            aa.items.append(it);
            add(aa.owed, it);
            add(d.actor_totals, it);
            aa.balance[it.currency] -= it.cents / 100.0;
        }
        d.actors.append(aa);
    }
    return d;
}

QVector<MonthFlow> money_by_month(Repo&, const QDate& last_month, int months)
{
    QVector<MonthFlow> out;
    const QDate last(last_month.year(), last_month.month(), 1);
    for (int i = months - 1; i >= 0; --i) {
        MonthFlow f;
        f.month = last.addMonths(-i);
        f.received_cents["UAH"] = 4000000 + 350000 * ((i * 7) % 5);
        f.received_cents["USD"] = 120000 + 40000 * (i % 3);
        f.paid_cents["UAH"] = 2500000 + 200000 * (i % 4);
        f.paid_cents["EUR"] = 30000 * (i % 2);
        out.append(f);
    }
    return out;
}

Rows payments_in_month(Repo&, const QDate&)
{
    return {};
}

ReminderLetter reminder_letter(Repo&, qint64 client_id, const QDate&)
{
    ReminderLetter r;
    r.to = QStringLiteral("client%1@example.com").arg(client_id);
    r.subject = QStringLiteral("Нагадування про оплату");
    r.body = QStringLiteral("Добрий день!\n\nНагадуємо про неоплачені проєкти.");
    r.missing = {QStringLiteral("Р-1.pdf")};
    return r;
}

void record_reminder(Repo&, qint64, const QString&, const QString&, const QString&) {}
