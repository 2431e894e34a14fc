// Times the document builders: an invoice of 50 projects and voice-actor
// reports of 500 and 5,000 rows. One line per operation:
//   op=<name> rows=<n> ms=<median>
// Usage: bench-render [--keep DIR]   (DIR keeps the last PDF of each operation)
#include "core/paths.h"
#include "core/documents/pdf_documents.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace pdf_documents;

namespace {

Rows invoice_projects(int n)
{
    Rows rows;
    for (int i = 0; i < n; ++i) {
        // Days run from 01 to 28 and then start again, so each date is valid: i = 27 gives
        // 2024-03-28 and i = 28 gives 2024-03-01. Every third project is in USD, so the invoice
        // mixes currencies.
        rows.append(Row::from_map({{"project_number", 1000 + i},
                                   {"title", QStringLiteral("Озвучення рекламного ролика №%1 для весняної кампанії").arg(i + 1)},
                                   {"created_date", QStringLiteral("2024-03-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0'))},
                                   {"total_amount", 1500.0 + i * 12.5},
                                   {"currency", i % 3 == 0 ? "USD" : "UAH"}}));
    }
    return rows;
}

Rows actor_rows(int n)
{
    Rows rows;
    rows.reserve(n);
    // All rows share this one column list instead of each holding its own names. The values below
    // are matched by position, so both must change together.
    const auto columns = std::make_shared<RowColumns>(
        QStringList{"project_id", "created_date", "title", "currency", "fee_currency", "fee", "paid_to_actor"});
    for (int i = 0; i < n; ++i) {
        const QString cur = i % 4 == 0 ? QStringLiteral("EUR") : QStringLiteral("UAH");
        // Mixes the cases a report can meet: every seventh fee is 0 and every third row is marked
        // paid. Row i = 7 has fee 0, and i = 8 has 880.
        rows.append(Row(columns, {qint64(i + 1), QStringLiteral("2024-%1-%2").arg(i % 12 + 1, 2, 10, QLatin1Char('0')).arg(i % 28 + 1, 2, 10, QLatin1Char('0')),
                                  QStringLiteral("Дубляж серії %1 «Пригоди у Карпатах» — роль другого плану").arg(i + 1),
                                  cur, cur, double(i % 7 == 0 ? 0 : 800 + (i % 50) * 10), qint64(i % 3 == 0 ? 1 : 0)}));
    }
    return rows;
}

// There is no warm-up run, so the first call counts too; the median keeps one slow start from
// deciding the result. runs must be at least 1, and with 7 the fourth smallest time is returned.
double median_ms(int runs, const std::function<void()>& op)
{
    QVector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        op();
        times.append(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void keep(const QString& file, const QString& keep_dir, const QString& name)
{
    if (keep_dir.isEmpty())
        return;
    QDir().mkpath(keep_dir);
    const QString target = QDir(keep_dir).filePath(name);
    // QFile::copy does not overwrite, so a PDF left from an earlier start has to go first.
    QFile::remove(target);
    QFile::copy(file, target);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QGuiApplication is constructed, which is when the platform plugin is
    // chosen. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString keep_dir;
    const QStringList args = app.arguments();
    // Gives -1 when the option is absent, and index 0 is the program itself. A --keep without a
    // directory after it is ignored.
    const int k = args.indexOf(QStringLiteral("--keep"));
    if (k > 0 && k + 1 < args.size())
        keep_dir = QFileInfo(args[k + 1]).absoluteFilePath();

    QTemporaryDir root;
    set_app_root_for_tests(root.path());
    const Row client = Row::from_map({{"company_name", "ТОВ «Бенчмарк»"}, {"requisites_text", "ЄДРПОУ 12345678\nм. Київ"}});

    {
        const Rows projects = invoice_projects(50);
        QString path;
        // The projects are built outside the timed operation. Each run overwrites path, so the
        // file kept afterwards is that of the last run.
        const double ms = median_ms(7, [&] {
            path = build_templated_client_document_pdf({.doc_type = "INVOICE",
                                                        .doc_number = "Р-bench",
                                                        .created_date = "01.04.2024",
                                                        .client = client,
                                                        .projects = projects,
                                                        .supplier_requisites_text = "ФОП Студія\nIBAN UA00",
                                                        .template_text = QString()})
                       .file_path;
        });
        std::printf("op=invoice rows=50 ms=%.1f\n", ms);
        keep(path, keep_dir, "bench_invoice.pdf");
    }
    // Ten times the rows should take about ten times as long if the builder is linear. The large
    // report gets 3 runs instead of 5 to limit the total time.
    for (int n : {500, 5000}) {
        const Rows rows = actor_rows(n);
        const Row actor = Row::from_map({{"display_name", "Олена Бенчмаркова"}});
        QString path;
        const double ms = median_ms(n >= 5000 ? 3 : 5, [&] {
            path = build_actor_report_pdf({.actor = actor, .rows = rows, .start_date = "", .end_date = "",
                                           .unpaid_only = false, .free_only = false});
        });
        std::printf("op=actor_report rows=%d ms=%.1f\n", n, ms);
        keep(path, keep_dir, QStringLiteral("bench_actor_report_%1.pdf").arg(n));
    }
    std::fflush(stdout);
    set_app_root_for_tests(QString());
    return 0;
}
