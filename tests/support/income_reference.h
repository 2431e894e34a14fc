#pragma once

// The income register's sums worked out from the raw rows of client_payments
// and payment_rates, for the tests to hold the register against: each
// payment's hundredths times its rate, rounded once to hundredths, a hryvnia
// payment at 1, a foreign one without a rate left out and counted.

#include "core/store/db.h"
#include "core/store/income_register.h"

#include <QMap>
#include <QString>

struct IncomeReference {
    QMap<QString, qint64> month_uah; // "yyyy-MM" -> hundredths
    QMap<QString, int> month_missing;
    qint64 total = 0;
    int missing = 0;
    int payments = 0;
};

IncomeReference income_reference(Connection& conn, const IncomePeriod& period);
