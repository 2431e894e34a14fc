#pragma once

#include <QString>
#include <stdexcept>

// What kind of failure an error is: callers that answer some failures in
// their own way tell them apart by kind, never by the text.
enum class ErrorKind {
    Failure,             // the operation could not be done (files, database, a server)
    NotFound,            // the record asked for does not exist ("Client not found: 5")
    InsufficientBalance, // the owner's balance in a currency does not cover a paid mark
    Refused,             // the input was refused: an unknown field, a value that cannot be stored
};

// The error type of the store and the services. Its text is what the screens
// show after their own sentence ("INSUFFICIENT_CLIENT_BALANCE", "Client not
// found: 5"); its kind is what callers compare.
class KelvoError : public std::runtime_error {
public:
    explicit KelvoError(const QString& text, ErrorKind kind = ErrorKind::Failure)
        : std::runtime_error(text.toStdString()), kind_(kind) {}
    QString text() const { return QString::fromUtf8(what()); }
    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// True when `e` is a KelvoError of that kind.
inline bool is_error_kind(const std::exception& e, ErrorKind kind)
{
    const auto* error = dynamic_cast<const KelvoError*>(&e);
    return error != nullptr && error->kind() == kind;
}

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
