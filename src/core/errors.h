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

// The text of any exception, for message boxes.
inline QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }
