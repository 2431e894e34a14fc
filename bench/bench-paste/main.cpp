// Times the paste path of the template editor on large clipboard contents:
// finding the HTML in the data, cutting out the fragment and normalising it.
// One line per input:
//   op=<name> bytes=<n> ms=<median wall clock> cpu_ms=<median processor time>
// Usage: bench-paste
#include "core/template_text/html_paste.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMimeData>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <time.h>

using namespace html_paste;

namespace {

qsizetype TARGET = 5 * 1024 * 1024;

double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Timing {
    double ms = 0;     // wall clock
    double cpu_ms = 0; // this thread's processor time (the machine may be busy)
};

Timing median_ms(int runs, const std::function<void()>& op)
{
    QVector<double> wall;
    QVector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        const double cpu_start = thread_cpu_ms();
        t.start();
        op();
        wall.append(t.nsecsElapsed() / 1e6);
        cpu.append(thread_cpu_ms() - cpu_start);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall.at(wall.size() / 2), cpu.at(cpu.size() / 2)};
}

QString repeat_to_size(const QString& head, const QString& unit, const QString& tail)
{
    QString text = head;
    text.reserve(TARGET + unit.size() + tail.size());
    while (text.size() < TARGET)
        text += unit;
    return text + tail;
}

// The Windows clipboard form with correct byte offsets.
QByteArray windows_form(const QString& fragment)
{
    const QByteArray pre = "<html><body><!--StartFragment-->";
    const QByteArray frag = fragment.toUtf8();
    const QByteArray post = "<!--EndFragment--></body></html>";
    const auto field = [](qsizetype n) { return QByteArray::number(n).rightJustified(10, '0'); };
    const qsizetype head = QByteArray("Version:0.9\r\nStartHTML:0000000000\r\nEndHTML:0000000000\r\n"
                                      "StartFragment:0000000000\r\nEndFragment:0000000000\r\n")
                               .size();
    const qsizetype start = head + pre.size();
    const qsizetype end = start + frag.size();
    return "Version:0.9\r\nStartHTML:" + field(head) + "\r\nEndHTML:" + field(end + post.size()) +
           "\r\nStartFragment:" + field(start) + "\r\nEndFragment:" + field(end) + "\r\n" + pre + frag + post;
}

void report(const char* name, qsizetype bytes, Timing timing)
{
    std::printf("op=%s bytes=%lld ms=%.1f cpu_ms=%.1f\n", name, static_cast<long long>(bytes), timing.ms,
                timing.cpu_ms);
    std::fflush(stdout);
}

void paste(const QMimeData& data)
{
    const auto html = _extract_html_from_mime(&data);
    if (html)
        _normalize_pasted_html(*html);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    const QString office_table = repeat_to_size(
        QStringLiteral("<table border=0 cellpadding=0 cellspacing=0 style='border-collapse:collapse;width:300pt'>"),
        QStringLiteral("<tr style='height:15.0pt'><td class=xl65 style='border:none;padding:0;mso-line-height-rule:exactly;"
                       "color:red'>Озвучення ролика<o:p></o:p></td><td style=\"border:.5pt solid windowtext\">1500,00</td>"
                       "<!-- [if gte mso 9]>x<![endif] --></tr>"),
        QStringLiteral("</table>"));
    {
        QMimeData data;
        data.setData(QString::fromLatin1(MIME_WINDOWS_HTML), windows_form(office_table));
        report("paste_office_table_windows_form", office_table.toUtf8().size(), median_ms(5, [&] { paste(data); }));
    }
    {
        QMimeData data;
        data.setHtml(QStringLiteral("<html><body><!--StartFragment-->") + office_table +
                     QStringLiteral("<!--EndFragment--></body></html>"));
        report("paste_office_table_browser_form", office_table.toUtf8().size(), median_ms(5, [&] { paste(data); }));
    }

    // Hostile shapes: nothing ever closes, every tag is a table or a cell,
    // thousands of nested tables, a header whose offsets are nonsense. Each
    // at 1 MB and at 5 MB: linear time shows as five times the time.
    for (const qsizetype megabytes : {1, 5}) {
    TARGET = megabytes * 1024 * 1024;
    const struct {
        const char* name;
        QString html;
    } hostile[] = {
        {"unclosed_comments", repeat_to_size(QString(), QStringLiteral("<!--<td style='"), QString())},
        {"unclosed_tags", repeat_to_size(QString(), QStringLiteral("<td style=\"a;b;c\" <o:p "), QString())},
        {"style_words", repeat_to_size(QStringLiteral("<td "), QStringLiteral("style='style=\"style = "), QStringLiteral(">"))},
        {"nested_tables", repeat_to_size(QString(), QStringLiteral("<table><tr><td>"), QString())},
        {"many_markers", repeat_to_size(QStringLiteral("StartFragment:99999999999999999999999 "),
                                        QStringLiteral("<!--StartFragment--><!--EndFragment-->StartFragment:"), QString())},
    };
    for (const auto& item : hostile) {
        QMimeData data;
        data.setHtml(item.html);
        report(item.name, item.html.toUtf8().size(), median_ms(3, [&] { paste(data); }));
    }
    }
    return 0;
}
