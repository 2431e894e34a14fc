// op=income_register_year: the income register of the busiest year (the most
// client payments) read and shown in its dialog, every foreign payment with a
// rate; rows = the payments listed.
//
// The seeded studio has no rates: the group writes a National Bank rate file
// (JSON) for every day and currency of that year's payments, imports it the
// way the dialog does, and takes the rates away again at the end (it writes:
// give it a copy of DIR).
#include "bench_ui.h"
#include "core/money/rate_file.h"
#include "core/store/income_register.h"
#include "ui/dialogs/income_register_dialog.h"
#include "ui/main_window.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void income_register_ops(BenchContext& context)
{
    Repo& repo = context.repo;
    const int year = query_value(repo.conn,
                                 "SELECT CAST(substr(payment_date, 1, 4) AS INTEGER) AS y FROM client_payments "
                                 "GROUP BY y ORDER BY count(*) DESC, y DESC LIMIT 1",
                                 {}, QDate::currentDate().year())
                         .toInt();
    const IncomePeriod period = IncomePeriod::year(year);

    // A rate file for the year: each day and currency of its payments.
    const Rows days = query_rows(repo.conn,
                                 "SELECT DISTINCT payment_date, currency FROM client_payments "
                                 "WHERE payment_date >= ? AND payment_date < ? AND currency <> 'UAH'",
                                 {period.from.toString(Qt::ISODate), period.to.addDays(1).toString(Qt::ISODate)});
    QJsonArray records;
    for (const Row& d : days) {
        const QDate day = QDate::fromString(d.text("payment_date"), Qt::ISODate);
        const QString code = d.text("currency");
        const double base = code == QLatin1String("EUR") ? 44.0 : code == QLatin1String("PLN") ? 10.0 : 41.0;
        records.append(QJsonObject{{"r030", 0},
                                   {"txt", code},
                                   {"rate", base + (day.dayOfYear() % 97) / 100.0},
                                   {"cc", code},
                                   {"exchangedate", day.toString(QStringLiteral("dd.MM.yyyy"))}});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rates.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QJsonDocument(records).toJson(QJsonDocument::Compact));
    }
    const QVector<qint64> had_rate = [&] {
        QVector<qint64> ids;
        for (const Row& r : query_rows(repo.conn, "SELECT payment_id FROM payment_rates"))
            ids.append(r.integer("payment_id"));
        return ids;
    }();
    const RateImportResult imported = import_payment_rates(repo, read_rate_file(path).rates, period, false);
    std::fprintf(stderr, "income_register: %d rates imported for %d\n", imported.filled + imported.replaced, year);

    IncomeRegisterDialog dialog(repo, &context.window);
    dialog.show();
    const double ms = median_ms(context.runs, [&] {
        dialog.choose_period(IncomeRegisterDialog::PeriodKind::Year, year);
    });
    print_op("income_register_year", QStringLiteral("rows=%1").arg(dialog.income().entries.size()), ms);
    if (dialog.income().missing_rates > 0)
        std::fprintf(stderr, "income_register: %d payments still without a rate\n", dialog.income().missing_rates);
    dialog.close();

    // Only the rates this group gave go again.
    exec_sql(repo.conn, "DELETE FROM payment_rates WHERE payment_id NOT IN (SELECT value FROM json_each(?))",
             {ids_json(had_rate)});
}

} // namespace

BENCH_UI_OP("income_register", income_register_ops);
