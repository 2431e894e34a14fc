#pragma once

// The income register of a sole proprietor: every client payment received
// in a period, in hryvnias, a foreign currency counted at the official rate
// of the day the money came. Rates are kept beside the payments
// (`payment_rates`): they never change a balance, a debt or a document.
//
// Basis: a payment's basis is the client's invoice in the payment's currency
// whose total equals the payment to the hundredth, dated on or before the
// payment, and not taken by an earlier payment of that client (payments are
// matched in the order of their dates, then ids, from the client's first
// payment on; each takes the oldest such invoice). A payment with none has
// no basis.
//
// Hryvnias: amount (rounded to hundredths) times the rate, rounded once to
// whole hundredths by money::to_cents; a hryvnia payment counts at 1. A
// foreign payment without a rate has no hryvnia amount and is left out of
// every total; the totals say how many such payments there are.

#include "core/money/rate_file.h"

#include <QDate>
#include <QString>
#include <QVector>

#include <optional>

class Repo;

struct IncomePeriod {
    QDate from; // both days included
    QDate to;
    static IncomePeriod month(int year, int month);
    static IncomePeriod quarter(int year, int quarter); // 1..4
    static IncomePeriod year(int year);
    // "грудень 2026", "IV квартал 2026", "2026 рік" or "01.01.2026 – 31.03.2026".
    QString title() const;
};

inline const QString RATE_TYPED = QStringLiteral("typed");
inline const QString RATE_IMPORTED = QStringLiteral("imported");

struct IncomeEntry {
    qint64 payment_id = 0;
    qint64 client_id = 0;
    QDate date;
    QString payer;      // the client's company, else its display name
    QString basis;      // the invoice's number, empty without one
    qint64 basis_invoice_id = 0;
    QString basis_date; // the invoice's date as stored
    qint64 amount_cents = 0;
    QString currency;   // upper-case code
    std::optional<double> rate; // 1 for hryvnias; none when a foreign payment has no rate yet
    QString rate_source; // RATE_TYPED, RATE_IMPORTED, empty for hryvnias and missing rates
    std::optional<qint64> uah_cents;
    bool foreign() const { return currency != QLatin1String("UAH"); }
    bool missing_rate() const { return !rate.has_value(); }
};

struct IncomeMonth {
    int year = 0;
    int month = 0;
    qint64 uah_cents = 0; // the payments with a rate
    int payments = 0;
    int missing_rates = 0;
};

struct IncomeRegister {
    IncomePeriod period;
    // Payments without a rate first, then the rest; each part by date, then id.
    QVector<IncomeEntry> entries;
    QVector<IncomeMonth> months; // every month of the period, in order
    qint64 total_uah_cents = 0;
    int missing_rates = 0;
};

// "Без курсу: 3 платежі в іноземній валюті; їхні суми в гривнях не враховано
// в підсумках." Empty when no rate is missing.
QString missing_rates_warning(int missing);

// What an import of official rates did.
struct RateImportResult {
    int filled = 0;     // payments that had no rate
    int replaced = 0;   // payments whose rate was replaced (imported, or typed when asked)
    int kept_typed = 0; // payments with a typed rate that stayed
    int unmatched = 0;  // foreign payments of the period the file has no rate for
};

// A rate as the register shows it: four decimals, up to six when it has
// them ("41.1234", "0.278431"), a full stop.
QString rate_text(double rate);

// The register's month names in the nominative ("січень").
QString ukrainian_month_name(int month);

// ---- operations of the store

// A client payment's official rate (above 0; its source RATE_TYPED or
// RATE_IMPORTED); a hryvnia payment takes none. Balances, debts and
// documents never read it.
void set_payment_rate(Repo& repo, qint64 payment_id, double rate, const QString& source = RATE_TYPED);
void clear_payment_rate(Repo& repo, qint64 payment_id);

// The register of a period, read afresh.
IncomeRegister income_register(Repo& repo, const IncomePeriod& period);

// Gives each foreign payment of the period whose day and currency `rates`
// hold that rate (source RATE_IMPORTED), in one transaction. A typed rate
// stays unless `replace_typed`.
RateImportResult import_payment_rates(Repo& repo, const QVector<OfficialRate>& rates, const IncomePeriod& period,
                                      bool replace_typed);
