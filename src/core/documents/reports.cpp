// Client and voice-actor reports over a period.
#include "core/documents/pdf_documents.h"
#include "core/documents/income_register_pdf.h"

#include "core/store/row_sums.h"

#include <QDir>

#include <cmath>

namespace pdf_documents {

namespace {

// A paid mark: missing, null, 0 and empty text count as not paid.
bool is_set(const QVariant& v)
{
    // A column absent from the row and a stored null both end here, provided Row::value hands back
    // a null variant for them.
    if (v.isNull())
        return false;
    // The number is tried before the text, so 0, "0" and "0.0" all count as unpaid while 1 and "1"
    // count as paid.
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (ok)
        return d != 0.0;
    // Reached only for values that don't parse as a number, such as a payment date kept as text.
    // Any visible character marks the row as paid, while text of spaces alone does not.
    return !v.toString().trimmed().isEmpty();
}

// Feeds the table cells and the free-of-charge test. The totals don't pass through here; they are
// summed from the rows by _totals_by_currency. A value that can't be read as a number gives 0.0,
// as null does.
double amount_of(const Row& row, const QString& key)
{
    const QVariant v = row.value(key);
    return v.isNull() ? 0.0 : v.toDouble();
}

// The keys are tried in order, so the first one listed has priority. Blank text is skipped like
// missing text, but a value that is accepted comes back untrimmed.
QString name_or(const Row& row, const QStringList& keys, const QString& fallback)
{
    for (const QString& key : keys) {
        const QString v = row.text(key);
        if (!v.trimmed().isEmpty())
            return v;
    }
    return fallback;
}

// Used for both the heading and the file name, so the two agree on which name stands for the
// client. The company name wins over the display name.
QString client_name(const Row& client)
{
    return name_or(client, {QStringLiteral("company_name"), QStringLiteral("display_name")},
                   QStringLiteral("Замовник"));
}

QString actor_name(const Row& actor)
{
    return name_or(actor, {QStringLiteral("display_name")}, QStringLiteral("Підрядник"));
}

// An empty date means an open end of the period. This form is for the printed period line; or_all
// is its counterpart for file names.
QString or_dots(const QString& date) { return date.isEmpty() ? QStringLiteral("...") : date; }
QString or_all(const QString& date) { return date.isEmpty() ? QStringLiteral("all") : date; }

// The text is taken as markup, so callers must pass stored data through _escape first and may add
// their own tags such as <b> around it.
StoryParagraph para(const QString& markup, const QString& style)
{
    return StoryParagraph{markup, style};
}

// One line per currency whose amount is not zero: "грн 300.00".
void append_map_lines(Story& story, const CurrencyMap& map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // The zero test is made on hundredths, after conversion, so a floating-point residue too
        // small to make one hundredth prints no line. Negative amounts are still printed.
        const qint64 cents = money::to_cents(it.value());
        if (cents == 0)
            continue;
        story << para(_escape(currency_symbol(it.key()) + QLatin1Char(' ') + money::cents_text(cents)),
                      QStringLiteral("normal"));
    }
}

// The unpaid amounts of one currency, in hundredths.
qint64 unpaid_cents(const Rows& rows, const QString& amount_key, const QString& paid_key,
                    const QString& currency_key, const QString& code)
{
    // Recomputes the totals and picks one entry. The code must be in the normalized form that
    // _totals_by_currency uses for its keys. When the currency has no entry, for instance because
    // every row is paid, the result is 0.
    for (const auto& [c, sum] : _totals_by_currency(rows, amount_key, paid_key, currency_key)) {
        if (c == code)
            return sum;
    }
    return 0;
}

// Returns the path actually written, which can differ from the requested file name. Callers should
// use the result instead of rebuilding the path.
QString write_report(const QString& kind, const QString& file_name, const Story& story, const QString& title)
{
    const QString path = _available_output_path(QDir(report_dir(kind)).filePath(file_name));
    try {
        write_story_pdf(path, story, REPORT_FRAME, title);
        return path;
    } catch (const PdfWriteError& e) {
        // Only a refused access is worth another name. Other write errors would recur, so they go
        // on to the caller unchanged.
        if (!e.access_denied)
            throw;
    }
    // Refused (the file is held by another program): once more under the next free name.
    const QString retry = _next_output_path(path);
    // There is no second fallback: if this write fails too, its exception leaves the function.
    write_story_pdf(retry, story, REPORT_FRAME, title);
    return retry;
}

} // namespace

// Groups by normalized currency code, so different spellings that normalize alike share one sum.
// Rows with a set paid mark are left out. Sums stay in integer hundredths, which keeps
// floating-point drift out of the totals.
QVector<QPair<QString, qint64>> _totals_by_currency(const Rows& rows, const QString& amount_key,
                                                     const QString& paid_key, const QString& currency_key)
{
    const money::CentsMap sums = money::sum_by_currency(
        rows, amount_key, [&](const Row& row) { return normalize_currency_code(row.text(currency_key)); },
        [&](const Row& row) { return !is_set(row.value(paid_key)); });
    QVector<QPair<QString, qint64>> pairs;
    pairs.reserve(sums.size());
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        pairs.append({it.key(), it.value()});
    return pairs;
}

// Returns plain text, so callers escape each line before making a paragraph of it. There is always
// at least one line.
QStringList _totals_paragraph_lines(const Rows& rows, const QString& amount_key, const QString& paid_key,
                                    const QString& currency_key, const QString& prefix,
                                    const QString& fallback_currency)
{
    const auto pairs = _totals_by_currency(rows, amount_key, paid_key, currency_key);
    // With nothing left to pay, the paragraph still appears, showing a zero total in the fallback
    // currency.
    if (pairs.isEmpty())
        return {prefix + QLatin1Char(' ') + money::_templated_total_text_cents(0, fallback_currency)};
    QStringList lines;
    for (int i = 0; i < pairs.size(); ++i) {
        const QString total = money::_templated_total_text_cents(pairs[i].second, pairs[i].first);
        // Only the first line carries the prefix. With 300.00 in one currency and 50.00 in
        // another, the result is the prefix with the first total, then the second total alone.
        lines << (i == 0 ? prefix + QLatin1Char(' ') + total : total);
    }
    return lines;
}

// Puts the heading, period and balances first, then one section per currency with its table,
// totals and remaining sum. It only builds the story in memory; build_client_report_pdf writes it.
Story _client_report_story(const ClientReportArgs& args)
{
    Story story;
    story.reserve(16);
    story << para(QStringLiteral("Звіт по замовнику"), QStringLiteral("title"));
    story << para(QStringLiteral("Замовник: ") + _escape(client_name(args.client)), QStringLiteral("bold"));
    story << para(QStringLiteral("Період: ") + _escape(or_dots(args.start_date)) + QStringLiteral(" — ") +
                      _escape(or_dots(args.end_date)) +
                      (args.unpaid_only ? QStringLiteral(" | Усі неоплачені") : QString()),
                  QStringLiteral("normal"));
    story << StorySpacer{4};

    // The debt block is nested in the balance block because its figures already take the balance
    // into account, so it is printed only when there is a balance map to show.
    if (args.balance_map && !args.balance_map->isEmpty()) {
        story << para(QStringLiteral("Залишковий баланс:"), QStringLiteral("bold"));
        append_map_lines(story, *args.balance_map);
        if (args.debt_map && !args.debt_map->isEmpty()) {
            story << StorySpacer{1};
            story << para(QStringLiteral("Загальна сума боргу з урахуванням балансу:"), QStringLiteral("bold"));
            append_map_lines(story, *args.debt_map);
        }
        story << StorySpacer{3};
    }

    // Each currency gets its own table, so one total never mixes currencies. Tables and totals are
    // all produced inside this loop, so without groups the report ends after the header part.
    const CurrencyGroups groups = _group_rows_by_currency(args.rows, {QStringLiteral("currency")});
    for (const auto& [code, rows] : groups) {
        // The currency heading only helps to tell several tables apart, so a report in one
        // currency goes without it.
        if (groups.size() > 1) {
            story << para(QStringLiteral("<b>Валюта: ") + _escape(code) + QStringLiteral("</b>"),
                          QStringLiteral("normal"));
            story << StorySpacer{2};
        }
        StoryTable table;
        // One width per column, in the order of the header cells below. Adding or moving a column
        // means changing the widths, the header and the row cells together.
        table.column_widths_mm = {24, 14, 70, 26, 28, 26};
        table.rows.reserve(rows.size() + 1);
        table.rows.append({QStringLiteral("Дата"), QStringLiteral("№"), QStringLiteral("Проєкт"),
                           QStringLiteral("Статус"), QStringLiteral("Сума"), QStringLiteral("Оплата")});
        for (const Row& row : rows) {
            // Surrounding spaces and letter case are ignored. Every other status, an empty one
            // included, is shown as still in progress.
            const bool completed =
                row.text(QStringLiteral("work_status")).trimmed().compare(QLatin1String("COMPLETED"), Qt::CaseInsensitive) == 0;
            table.rows.append({_escape(row.text(QStringLiteral("created_date"))),
                               _escape(row.text(QStringLiteral("project_number"))),
                               _escape(row.text(QStringLiteral("title"))),
                               completed ? QStringLiteral("Завершено") : QStringLiteral("В роботі"),
                               _escape(format_money(amount_of(row, QStringLiteral("total_amount")), code)),
                               is_set(row.value(QStringLiteral("client_paid"))) ? QStringLiteral("Оплачено")
                                                                                : QStringLiteral("Не оплачено")});
        }
        story << table;
        story << StorySpacer{4};
        // The group's own code is the fallback, so a fully paid group shows a zero in its own
        // currency.
        for (const QString& line : _totals_paragraph_lines(rows, QStringLiteral("total_amount"),
                                                           QStringLiteral("client_paid"), QStringLiteral("currency"),
                                                           QStringLiteral("Разом до оплати:"), code))
            story << para(_escape(line), QStringLiteral("bold"));
        // A missing map or a currency absent from it counts as zero. Zero and negative balances
        // add no line below.
        const qint64 balance = args.balance_map ? money::to_cents(args.balance_map->value(code, 0.0)) : 0;
        if (balance > 0) {
            const qint64 unpaid = unpaid_cents(rows, QStringLiteral("total_amount"), QStringLiteral("client_paid"),
                                               QStringLiteral("currency"), code);
            // The balance is set against this currency's unpaid sum only. Unpaid 500.00 with a
            // balance of 200.00 gives 50000 - 20000 = 30000, printed as 300.00; a balance of
            // 700.00 would give -20000, which is raised to 0.
            const qint64 rest = std::max<qint64>(0, money::sub_cents(unpaid, balance));
            story << para(_escape(QStringLiteral("До сплати з урахуванням балансу: ") +
                                  money::_templated_total_text_cents(rest, code)),
                          QStringLiteral("bold"));
        }
        story << StorySpacer{3};
    }
    return story;
}

// Follows the client report's layout, but has no balance part and adds a third payment state for
// work done free of charge.
Story _actor_report_story(const ActorReportArgs& args)
{
    Story story;
    story.reserve(16);
    story << para(QStringLiteral("Звіт по підряднику"), QStringLiteral("title"));
    story << para(QStringLiteral("Підрядник: ") + _escape(actor_name(args.actor)), QStringLiteral("bold"));
    // Both flags can be set at once, and then both are listed, separated by a comma.
    QStringList flags;
    if (args.unpaid_only)
        flags << QStringLiteral("Усі неоплачені");
    if (args.free_only)
        flags << QStringLiteral("Усі безкоштовні");
    story << para(QStringLiteral("Період: ") + _escape(or_dots(args.start_date)) + QStringLiteral(" — ") +
                      _escape(or_dots(args.end_date)) +
                      (flags.isEmpty() ? QString() : QStringLiteral(" | ") + flags.join(QStringLiteral(", "))),
                  QStringLiteral("normal"));
    story << StorySpacer{4};

    const CurrencyGroups groups =
        _group_rows_by_currency(args.rows, {QStringLiteral("fee_currency"), QStringLiteral("currency")});
    for (const auto& [code, rows] : groups) {
        if (groups.size() > 1) {
            story << para(QStringLiteral("Валюта: ") + _escape(currency_symbol(code)), QStringLiteral("bold"));
            story << StorySpacer{2};
        }
        StoryTable table;
        table.column_widths_mm = {26, 96, 28, 28};
        table.rows.reserve(rows.size() + 1);
        table.rows.append({QStringLiteral("Дата"), QStringLiteral("Проєкт"), QStringLiteral("Гонорар"),
                           QStringLiteral("Оплата")});
        for (const Row& row : rows) {
            const double fee = amount_of(row, QStringLiteral("fee"));
            QString paid;
            // Tested before the paid mark, so a zero fee reads as free whatever that mark says.
            // The small tolerance absorbs floating-point residue, and a null fee arrives here as
            // 0.0. Because of fabs, a fee of -5 is not taken as free.
            if (std::fabs(fee) <= 0.000001)
                paid = QStringLiteral("Безкоштовно");
            else if (is_set(row.value(QStringLiteral("paid_to_actor"))))
                paid = QStringLiteral("Оплачено");
            else
                paid = QStringLiteral("Не оплачено");
            table.rows.append({_escape(row.text(QStringLiteral("created_date"))),
                               _escape(row.text(QStringLiteral("title"))), _escape(money::_money_value_display(fee, code)),
                               paid});
        }
        story << table;
        story << StorySpacer{4};
        for (const QString& line : _totals_paragraph_lines(rows, QStringLiteral("fee"), QStringLiteral("paid_to_actor"),
                                                           QStringLiteral("fee_currency"),
                                                           QStringLiteral("Разом до виплати:"), code))
            story << para(_escape(line), QStringLiteral("bold"));
        story << StorySpacer{3};
    }
    return story;
}

// With unpaid_only the dates are left out of the name. Otherwise an empty start and an end of
// 2024-05-31 give the suffix "all_2024-05-31" before sanitizing.
QString _client_report_file_name(const ClientReportArgs& args)
{
    const QString suffix = args.unpaid_only ? QStringLiteral("all_unpaid")
                                            : or_all(args.start_date) + QLatin1Char('_') + or_all(args.end_date);
    return QStringLiteral("client_report_") + sanitize_filename_part(client_name(args.client)) + QLatin1Char('_') +
           sanitize_filename_part(suffix) + QStringLiteral(".pdf");
}

// A file name has room for one flag, so free_only takes precedence when unpaid_only is set as
// well, although the printed header lists both.
QString _actor_report_file_name(const ActorReportArgs& args)
{
    QString suffix;
    if (args.free_only)
        suffix = QStringLiteral("all_free");
    else if (args.unpaid_only)
        suffix = QStringLiteral("all_unpaid");
    else
        suffix = or_all(args.start_date) + QLatin1Char('_') + or_all(args.end_date);
    return QStringLiteral("actor_report_") + sanitize_filename_part(actor_name(args.actor)) + QLatin1Char('_') +
           sanitize_filename_part(suffix) + QStringLiteral(".pdf");
}

// Returns the path that write_report settled on, which may carry a different name than
// _client_report_file_name produced.
QString build_client_report_pdf(const ClientReportArgs& args)
{
    _require_gui_application();
    const Story story = _client_report_story(args); // fails on the data before any file exists
    return write_report(QStringLiteral("clients"), _client_report_file_name(args), story,
                        QStringLiteral("Звіт по замовнику"));
}

QString build_actor_report_pdf(const ActorReportArgs& args)
{
    _require_gui_application();
    // Built before write_report is called, so an exception raised by the data leaves no file
    // behind.
    const Story story = _actor_report_story(args);
    return write_report(QStringLiteral("actors"), _actor_report_file_name(args), story,
                        QStringLiteral("Звіт по підряднику"));
}

// Only lays out figures already computed in the register; no rate is applied and no sum is made
// here. Payments without a rate are listed and counted, and flagged both above the table and below
// the totals.
Story _income_register_story(const IncomeRegister& income, const QString& studio_title)
{
    // An invalid QDate formats as an empty string, so it would leave a blank cell instead of
    // failing.
    const auto day = [](const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy")); };
    Story story;
    story << para(QStringLiteral("Книга обліку доходів"), QStringLiteral("title"));
    if (!studio_title.trimmed().isEmpty())
        story << para(_escape(studio_title), QStringLiteral("bold"));
    story << para(QStringLiteral("Період: ") + _escape(income.period.title()) + QStringLiteral(" (") +
                      day(income.period.from) + QStringLiteral(" – ") + day(income.period.to) + QLatin1Char(')'),
                  QStringLiteral("normal"));
    if (income.missing_rates > 0)
        story << para(QStringLiteral("<b>") + _escape(missing_rates_warning(income.missing_rates)) +
                          QStringLiteral("</b>"),
                      QStringLiteral("normal"));
    story << StorySpacer{3};

    StoryTable table;
    table.column_widths_mm = {9, 19, 40, 24, 22, 12, 20, 28};
    table.rows.append({QStringLiteral("№"), QStringLiteral("Дата"), QStringLiteral("Платник"),
                       QStringLiteral("Підстава"), QStringLiteral("Сума"), QStringLiteral("Валюта"),
                       QStringLiteral("Курс НБУ"), QStringLiteral("Сума, грн")});
    // Numbering starts at 1 and follows the order of the entries as supplied; nothing is sorted
    // here.
    int number = 0;
    for (const IncomeEntry& e : income.entries) {
        // Rate and hryvnia amount are optional and checked separately. The bold placeholder for a
        // missing rate is markup, so it must not go through _escape.
        table.rows.append({QString::number(++number), day(e.date), _escape(e.payer), _escape(e.basis),
                           money::cents_text(e.amount_cents), _escape(e.currency),
                           e.rate ? rate_text(*e.rate) : QStringLiteral("<b>немає</b>"),
                           e.uah_cents ? money::cents_text(*e.uah_cents) : QStringLiteral("—")});
    }
    // An empty period gets a sentence in place of a table with nothing but a header. The monthly
    // table below is added in either case.
    if (income.entries.isEmpty())
        story << para(QStringLiteral("За період надходжень немає."), QStringLiteral("normal"));
    else
        story << table;
    story << StorySpacer{4};

    StoryTable months;
    months.column_widths_mm = {50, 30, 30, 40};
    months.rows.append({QStringLiteral("Місяць"), QStringLiteral("Платежів"), QStringLiteral("Без курсу"),
                        QStringLiteral("Дохід, грн")});
    for (const IncomeMonth& m : income.months)
        months.rows.append({ukrainian_month_name(m.month) + QLatin1Char(' ') + QString::number(m.year),
                            QString::number(m.payments), QString::number(m.missing_rates),
                            money::cents_text(m.uah_cents)});
    // The payment count covers all entries, including those without a rate, while the sum is taken
    // from the register as it stands. Whoever fills the register must keep it in step with the
    // monthly rows.
    months.rows.append({QStringLiteral("<b>Разом за період</b>"), QString::number(income.entries.size()),
                        QString::number(income.missing_rates),
                        QStringLiteral("<b>") + money::cents_text(income.total_uah_cents) + QStringLiteral("</b>")});
    story << months;
    if (income.missing_rates > 0)
        story << StorySpacer{2}
              << para(_escape(QStringLiteral("Суми платежів без курсу (%1) до підсумків не входять.")
                                  .arg(income.missing_rates)),
                      QStringLiteral("small"));
    return story;
}

// Writes exactly to the path given by the caller. Unlike write_report it looks for no free name
// and makes no second attempt, so a write error goes straight to the caller.
void build_income_register_pdf(const IncomeRegister& income, const QString& studio_title, const QString& path)
{
    _require_gui_application();
    write_story_pdf(path, _income_register_story(income, studio_title), REPORT_FRAME,
                    QStringLiteral("Книга обліку доходів"));
}

} // namespace pdf_documents
