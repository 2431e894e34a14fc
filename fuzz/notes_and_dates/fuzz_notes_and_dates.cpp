// libFuzzer target: the texts the document registry reads back out of its
// notes field (a report's period, an act's invoices) and dates typed or
// stored as DD.MM.YYYY. Any text gives an answer, never a crash, and the
// answers keep their promises: a date that parses prints back as the text it
// came from, a period written by the registry reads back as written, and the
// invoice ids read from a link are the digit runs it holds.

#include "fuzz_support.h"

#include "core/store/repository.h"
#include "core/timeutil.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz_support::start_application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz_support::text_of(data, size);

    // Dates.
    const QDate date = parse_day_first_date(text);
    const QString printed = date.toString(QStringLiteral("dd.MM.yyyy"));
    if (date.isValid() && printed != text.trimmed())
        fuzz_support::fail(QStringLiteral("the date %1 prints as %2").arg(text, printed));

    // A report's period, as stored and as written by the registry.
    const ReportPeriod read = Repo::_parse_report_period_note(text);
    for (const QString& value : {read.period_start, read.period_end}) {
        if (value.contains(QLatin1Char('|')) || value != value.trimmed())
            fuzz_support::fail(QStringLiteral("a period value with a separator or blanks: %1").arg(value));
    }
    if (date.isValid()) {
        const bool unpaid = size % 2 == 0, free = size % 3 == 0;
        const ReportPeriod back =
            Repo::_parse_report_period_note(Repo::_report_period_note(printed, printed, unpaid, free));
        if (back.period_start != printed || back.period_end != printed || back.unpaid_only != unpaid
            || back.free_only != free)
            fuzz_support::fail(QStringLiteral("the period of %1 does not read back").arg(printed));
    }

    // An act's link to its invoices: every id is a plain digit run of the link.
    const QVector<qint64> ids = Repo::_parse_invoice_ids_from_notes(text);
    if (!ids.isEmpty()) {
        static const QRegularExpression link(QStringLiteral("\\[invoice_ids:([0-9, ]+)\\]"));
        const QString inside = link.match(text).captured(1);
        QStringList runs;
        for (const QString& piece : inside.split(QLatin1Char(',')))
            runs.append(piece.trimmed());
        for (qint64 id : ids) {
            const bool from_a_run = std::any_of(runs.begin(), runs.end(), [&](const QString& run) {
                bool ok = false;
                return !run.contains(QLatin1Char(' ')) && run.toLongLong(&ok) == id && ok;
            });
            if (id < 0 || !from_a_run)
                fuzz_support::fail(QStringLiteral("id %1 is not a digit run of %2").arg(id).arg(inside));
        }
    }
    return 0;
}
