/*
 * Runs a command-line tool to its end and picks the wanted text out of its output, so a failed
 * tool and an empty answer look alike to the caller.
 */
#include "support/pdf_tools.h"

#include <QProcess>

QString run_tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString pdf_text(const QString& path, int first, int last)
{
    QStringList args;
    if (first > 0)
        args << QStringLiteral("-f") << QString::number(first);
    if (last > 0)
        args << QStringLiteral("-l") << QString::number(last);
    // The final "-" sends the text to standard output, where run_tool reads it.
    return run_tool(QStringLiteral("pdftotext"), args << QStringLiteral("-layout") << path << QStringLiteral("-"));
}

QString pdf_info_value(const QString& path, const QString& key)
{
    for (const QString& line : run_tool(QStringLiteral("pdfinfo"), {path}).split(QLatin1Char('\n'))) {
        // The colon keeps "Page" from matching "Pages: 3".
        if (line.startsWith(key + QLatin1Char(':')))
            return line.mid(key.size() + 1).trimmed();
    }
    return QString();
}
