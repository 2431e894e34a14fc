// The income register: client payments of a period in hryvnias, with the
// official rates kept beside them and the invoices that are their basis.
#include "core/store/income_register.h"

#include "core/store/repository.h"
#include "core/store/stored_date.h"

#include "core/money/cents.h"
#include "core/money/words.h"
#include "core/timeutil.h"

#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <QHash>

#include <algorithm>
#include <cmath>
#include <deque>

using money::add_cents;
using money::to_cents;

// ------------------------------------------------------------ periods

IncomePeriod IncomePeriod::month(int year, int month)
{
    // A month number outside 1 to 12 makes this date invalid, and the date arithmetic then keeps
    // both ends invalid, so income_register returns an empty register for such a period.
    const QDate first(year, month, 1);
    return {first, first.addMonths(1).addDays(-1)};
}

IncomePeriod IncomePeriod::quarter(int year, int quarter)
{
    // Quarter 2 gives (2 - 1) * 3 + 1 = 4, so the period starts on 1 April; three months on and
    // one day back ends it on 30 June.
    const QDate first(year, (quarter - 1) * 3 + 1, 1);
    return {first, first.addMonths(3).addDays(-1)};
}

IncomePeriod IncomePeriod::year(int year) { return {QDate(year, 1, 1), QDate(year, 12, 31)}; }

// Gives an empty string for a number outside 1 to 12 and so never reads past the table.
QString ukrainian_month_name(int month)
{
    static const char* const names[] = {"січень",   "лютий",   "березень", "квітень",  "травень",  "червень",
                                        "липень",   "серпень", "вересень", "жовтень",  "листопад", "грудень"};
    return month >= 1 && month <= 12 ? QString::fromUtf8(names[month - 1]) : QString();
}

// Recognises the shape of the period from its two dates alone, so a hand-picked range that happens
// to span a whole month, quarter or year gets the same title as one built by the factory methods.
// Anything else is written as two dates.
QString IncomePeriod::title() const
{
    if (from.isValid() && to.isValid() && from.day() == 1 && to == from.addMonths(1).addDays(-1))
        return ukrainian_month_name(from.month()) + QLatin1Char(' ') + QString::number(from.year());
    // The remainder test accepts only January, April, July and October as a first month: three
    // months from 1 February are shown as a date range. For 1 April to 30 June the index is (4 -
    // 1) / 3 = 1, which gives "II".
    if (from.isValid() && from.day() == 1 && (from.month() - 1) % 3 == 0 && to == from.addMonths(3).addDays(-1)) {
        static const char* const roman[] = {"I", "II", "III", "IV"};
        return QStringLiteral("%1 квартал %2").arg(QLatin1String(roman[(from.month() - 1) / 3])).arg(from.year());
    }
    if (from.isValid() && from == QDate(from.year(), 1, 1) && to == QDate(from.year(), 12, 31))
        return QStringLiteral("%1 рік").arg(from.year());
    return from.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" – ") + to.toString(QStringLiteral("dd.MM.yyyy"));
}

QString rate_text(double rate)
{
    QString text = QString::number(rate, 'f', 6);
    // Trailing zeros go only while more than four decimals remain: 41.5 is first "41.500000" and
    // ends as "41.5000", while 41.123456 keeps all six.
    while (text.endsWith(QLatin1Char('0')) && text.size() - text.indexOf(QLatin1Char('.')) > 5)
        text.chop(1);
    return text;
}

QString missing_rates_warning(int missing)
{
    if (missing <= 0)
        return QString();
    return QStringLiteral("Без курсу: %1 %2 в іноземній валюті; їхні суми в гривнях не враховано в підсумках.")
        .arg(missing)
        .arg(money::_plural_uk(missing, QStringLiteral("платіж"), QStringLiteral("платежі"),
                               QStringLiteral("платежів")));
}

// ------------------------------------------------------------ rates

namespace {

void check_rate(double rate)
{
    // Infinity and NaN are refused along with zero and negative rates; exactly 1e6 still passes.
    if (!std::isfinite(rate) || !(rate > 0) || rate > 1e6)
        throw KelvoError(QStringLiteral("Курс має бути додатним числом (наприклад, 41.1234)."));
}

// Keeps the rate of a payment, over any it had.
void store_rate(Repo& repo, qint64 payment_id, double rate, const QString& source, const QString& rate_date,
                const QString& now)
{
    // The upsert relies on payment_id being unique in payment_rates: a second rate for a payment
    // overwrites the whole row, source and dates included, instead of adding another.
    exec_sql(repo.conn,
             "INSERT INTO payment_rates (payment_id, rate, source, rate_date, updated_at) VALUES (?, ?, ?, ?, ?) "
             "ON CONFLICT(payment_id) DO UPDATE SET rate = excluded.rate, source = excluded.source, "
             "rate_date = excluded.rate_date, updated_at = excluded.updated_at",
             {payment_id, rate, source, rate_date, now});
}

// The half-open range of stored payment days of a period.
QVector<QVariant> period_binds(const IncomePeriod& period)
{
    // The upper bound is the day after the period, compared with "<", so a stored value that
    // carries a time on the last day still falls inside. March 2024 gives "2024-03-01" and
    // "2024-04-01". The ISO form matters because the comparison is made on text.
    return {period.from.toString(Qt::ISODate), period.to.addDays(1).toString(Qt::ISODate)};
}

} // namespace

// All checks come before the journal action opens, so a refused rate leaves no action begun.
void set_payment_rate(Repo& repo, qint64 payment_id, double rate, const QString& source)
{
    check_rate(rate);
    if (source != RATE_TYPED && source != RATE_IMPORTED)
        throw KelvoError(QStringLiteral("Невідоме джерело курсу: %1").arg(source));
    const Rows rows = query_rows(repo.conn, "SELECT payment_date, currency FROM client_payments WHERE id = ?", {payment_id});
    if (rows.isEmpty())
        throw KelvoError(QStringLiteral("Платіж не знайдено: %1").arg(payment_id));
    // Hryvnia payments never get a row here; income_register counts them at 1.0 by itself.
    if (normalize_currency_code(rows.first().text("currency")) == QLatin1String("UAH"))
        throw KelvoError(QStringLiteral("Платіж у гривнях не має курсу."));
    JournalAction action(repo.conn, "set_payment_rate");
    store_rate(repo, payment_id, rate, source, rows.first().text("payment_date"), now_iso());
    action.commit();
}

// A foreign payment whose rate is removed counts as missing a rate in the register again. Clearing
// a payment that has no rate deletes nothing and raises no error.
void clear_payment_rate(Repo& repo, qint64 payment_id)
{
    JournalAction action(repo.conn, "clear_payment_rate");
    exec_sql(repo.conn, "DELETE FROM payment_rates WHERE payment_id = ?", {payment_id});
    action.commit();
}

RateImportResult import_payment_rates(Repo& repo, const QVector<OfficialRate>& rates, const IncomePeriod& period,
                                      bool replace_typed)
{
    // When the list holds two rates for the same day and code, the later one wins. The code is
    // used as given, while the payment side is normalized, so the rates must carry normalized
    // codes to be found.
    QHash<QString, double> by_day; // "yyyy-MM-dd" + code -> rate
    for (const OfficialRate& r : rates)
        by_day.insert(r.date.toString(Qt::ISODate) + r.code, r.rate);
    RateImportResult result;
    JournalAction action(repo.conn, "import_payment_rates");
    // The left join keeps payments that have no rate yet; their source reads as empty, which the
    // loop below uses as the sign that nothing is stored.
    const Rows payments = query_rows(repo.conn,
                                     "SELECT cp.id, cp.payment_date, cp.currency, r.source FROM client_payments cp "
                                     "LEFT JOIN payment_rates r ON r.payment_id = cp.id "
                                     "WHERE cp.payment_date >= ? AND cp.payment_date < ?",
                                     period_binds(period));
    const QString now = now_iso();
    for (const Row& p : payments) {
        const QString code = normalize_currency_code(p.text("currency"));
        if (code == QLatin1String("UAH"))
            continue;
        const QDate day = stored_date(p.text("payment_date").toUtf8());
        const auto found = by_day.constFind(day.toString(Qt::ISODate) + code);
        const QString source = p.text("source");
        // Only a payment left with no rate at all counts as unmatched. One that already has a rate
        // keeps it and enters no counter, even if the rate was typed.
        if (found == by_day.constEnd()) {
            if (source.isEmpty())
                ++result.unmatched;
            continue;
        }
        if (source == RATE_TYPED && !replace_typed) {
            ++result.kept_typed;
            continue;
        }
        store_rate(repo, p.integer("id"), found.value(), RATE_IMPORTED, day.toString(Qt::ISODate), now);
        // The source was read before the write, so it still tells a first rate from a replaced
        // one.
        ++(source.isEmpty() ? result.filled : result.replaced);
    }
    action.commit();
    return result;
}

// ------------------------------------------------------------ the register

namespace {

struct Invoice {
    qint64 id = 0;
    qint64 day = 0; // Julian day; an unreadable date never covers a payment
    QString number;
    QString date;
};

// The invoices waiting for a payment, per client, currency and total in
// hundredths, oldest first; `next` is the first not yet taken.
struct InvoiceQueue {
    QVector<Invoice> invoices;
    qsizetype next = 0;
};

QString queue_key(qint64 client, const QString& code, qint64 cents)
{
    // The total is part of the key, so an invoice can only be taken by a payment of exactly the
    // same amount: client 7 paying 150.00 EUR looks up "7|EUR|15000".
    return QString::number(client) + QLatin1Char('|') + code + QLatin1Char('|') + QString::number(cents);
}

} // namespace

// Works in three passes: it queues the invoices of the clients paid in the period, replays those
// clients' payments in date order to pair each with an invoice, then reads the period's payments
// and builds entries, month sums and totals. Nothing is written to the database.
IncomeRegister income_register(Repo& repo, const IncomePeriod& period)
{
    IncomeRegister out;
    out.period = period;
    if (!period.from.isValid() || !period.to.isValid() || period.to < period.from)
        return out;
    const QVector<QVariant> binds = period_binds(period);

    // The clients paid in the period; their invoices and earlier payments
    // decide which invoice each payment takes.
    const QString paid_clients = QStringLiteral(
        "SELECT DISTINCT client_id FROM client_payments WHERE payment_date >= ?1 AND payment_date < ?2");
    // basis_of later holds pointers into these queues, so after the sort below no invoice may be
    // added, removed or moved.
    QHash<QString, InvoiceQueue> queues;
    {
        ListingStatement st(repo.conn,
                            QStringLiteral("SELECT id, client_id, currency, total_amount, created_date, doc_number "
                                           "FROM documents WHERE doc_type = 'INVOICE' AND client_id IN (%1)")
                                .arg(paid_clients),
                            binds);
        while (st.step()) {
            const QDate day = stored_date(st.utf8(4));
            if (!day.isValid())
                continue;
            const QString code = normalize_currency_code(st.text(2));
            queues[queue_key(st.integer(1), code, to_cents(st.real(3)))].invoices.append(
                {st.integer(0), day.toJulianDay(), st.text(5), st.text(4)});
        }
        for (InvoiceQueue& q : queues)
            std::sort(q.invoices.begin(), q.invoices.end(), [](const Invoice& a, const Invoice& b) {
                return a.day != b.day ? a.day < b.day : a.id < b.id;
            });
    }

    struct Payment {
        qint64 id = 0;
        qint64 client = 0;
        QDate date;
        qint64 cents = 0;
        QString code;
    };
    // Payments from before the period are loaded too, because they use up invoices. With invoices
    // of 100.00 from January and February and payments of 100.00 in January and March, the March
    // payment must get the February invoice, not the January one.
    QVector<Payment> history;
    {
        ListingStatement st(repo.conn,
                            QStringLiteral("SELECT id, client_id, payment_date, amount, currency FROM client_payments "
                                           "WHERE payment_date < ?2 AND client_id IN (%1)")
                                .arg(paid_clients),
                            binds);
        while (st.step()) {
            const QDate day = stored_date(st.utf8(2));
            if (!day.isValid())
                continue;
            history.append({st.integer(0), st.integer(1), day, to_cents(st.real(3)), normalize_currency_code(st.text(4))});
        }
    }
    // Pairing depends on this order; the id settles payments of the same day, so repeated runs
    // give the same result.
    std::sort(history.begin(), history.end(), [](const Payment& a, const Payment& b) {
        return a.date != b.date ? a.date < b.date : a.id < b.id;
    });
    QHash<qint64, const Invoice*> basis_of;
    for (const Payment& p : history) {
        const auto q = queues.find(queue_key(p.client, p.code, p.cents));
        if (q == queues.end() || q->next >= q->invoices.size())
            continue;
        const Invoice& oldest = q->invoices.at(q->next);
        // An invoice dated after the payment cannot be its basis. The queue is sorted, so the ones
        // behind it are no earlier; the invoice stays in place for a later payment.
        if (oldest.day > p.date.toJulianDay())
            continue;
        ++q->next;
        // An earlier payment still advances the queue above, but its pairing is not needed in the
        // entries.
        if (p.date >= period.from)
            basis_of.insert(p.id, &oldest);
    }

    // Counts calendar months touched, both ends included: November 2023 to February 2024 gives 12
    // + 2 - 11 + 1 = 4. Months without payments are listed too.
    const int month_count = (period.to.year() - period.from.year()) * 12 + period.to.month() - period.from.month() + 1;
    out.months.reserve(month_count);
    for (int i = 0; i < month_count; ++i) {
        const QDate first = QDate(period.from.year(), period.from.month(), 1).addMonths(i);
        out.months.append({first.year(), first.month()});
    }

    ListingStatement st(repo.conn,
                        "SELECT cp.id, cp.client_id, cp.payment_date, cp.amount, cp.currency, "
                        "CASE WHEN TRIM(COALESCE(c.company_name, '')) <> '' THEN c.company_name "
                        "ELSE COALESCE(c.display_name, '') END, r.rate, r.source "
                        "FROM client_payments cp LEFT JOIN clients c ON c.id = cp.client_id "
                        "LEFT JOIN payment_rates r ON r.payment_id = cp.id "
                        "WHERE cp.payment_date >= ?1 AND cp.payment_date < ?2",
                        binds);
    TextAbove payer_above;
    TextAbove code_above;
    while (st.step()) {
        IncomeEntry e;
        e.date = stored_date(st.utf8(2));
        // The query compares stored text, while this checks the parsed date. It also guards the
        // index into out.months below, which is valid only for dates inside the period.
        if (!e.date.isValid() || e.date < period.from || e.date > period.to)
            continue;
        e.payment_id = st.integer(0);
        e.client_id = st.integer(1);
        e.amount_cents = to_cents(st.real(3));
        e.currency = normalize_currency_code(st.text(4, code_above));
        e.payer = st.text(5, payer_above);
        if (const Invoice* invoice = basis_of.value(e.payment_id, nullptr)) {
            e.basis = invoice->number;
            e.basis_invoice_id = invoice->id;
            e.basis_date = invoice->date;
        }
        if (!e.foreign()) {
            e.rate = 1.0;
            // Without a usable rate, uah_cents stays unset, which is what marks the entry as
            // missing a rate further down.
            e.uah_cents = e.amount_cents;
        } else if (st.type(6) != SQLITE_NULL && st.real(6) > 0) {
            e.rate = st.real(6);
            e.rate_source = st.text(7);
            // The product is turned back into whole hundredths per payment, so the totals add up
            // the same amounts the entries show: 100.00 at 41.1234 becomes 411234.
            e.uah_cents = to_cents(money::from_cents(e.amount_cents) * *e.rate);
        }
        // The same month arithmetic as for month_count, without the final 1: in a period starting
        // in November 2023, a January 2024 payment gets 12 + 1 - 11 = 2, the third month.
        IncomeMonth& month = out.months[(e.date.year() - period.from.year()) * 12 + e.date.month() - period.from.month()];
        ++month.payments;
        // Tests whether a hryvnia amount exists, not whether it is nonzero. A payment without one
        // is counted but left out of both sums.
        if (e.uah_cents) {
            month.uah_cents = add_cents(month.uah_cents, *e.uah_cents);
            out.total_uah_cents = add_cents(out.total_uah_cents, *e.uah_cents);
        } else {
            ++month.missing_rates;
            ++out.missing_rates;
        }
        out.entries.append(std::move(e));
    }
    std::sort(out.entries.begin(), out.entries.end(), [](const IncomeEntry& a, const IncomeEntry& b) {
        // Entries that still need a rate come first, whatever their date; within each group the
        // order is by date, then id.
        if (a.missing_rate() != b.missing_rate())
            return a.missing_rate();
        return a.date != b.date ? a.date < b.date : a.payment_id < b.payment_id;
    });
    return out;
}
