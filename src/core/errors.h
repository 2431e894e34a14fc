#pragma once

#include <QString>
#include <stdexcept>

// The error type of the store and the services. Its text is what callers
// compare ("INSUFFICIENT_CLIENT_BALANCE", "Client not found: 5") and what the
// screens show after their own sentence.
class KelvoError : public std::runtime_error {
public:
    explicit KelvoError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// A message for the user: what happened and what to do in Ukrainian, then
// the technical detail (the library's or the server's own line) on a line of
// its own when there is one.
inline QString with_detail(const QString& sentence, const QString& detail)
{
    const QString d = detail.trimmed();
    return d.isEmpty() ? sentence : sentence + QLatin1Char('\n') + d;
}

// A folder that could not be made (QDir gives no reason).
inline QString cannot_create_directory_text(const QString& dir)
{
    return QStringLiteral("Не вдалося створити теку %1. Перевірте, чи є місце на диску і чи можна писати в цю теку.")
        .arg(dir);
}

// A file that could not be written, with the system's reason ("No space
// left on device") on the next line.
inline QString cannot_write_file_text(const QString& path, const QString& why)
{
    return with_detail(
        QStringLiteral("Не вдалося записати файл %1. Перевірте, чи є місце на диску і чи можна писати в цю теку.")
            .arg(path),
        why);
}

// The text of any exception, for message boxes.
inline QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }
