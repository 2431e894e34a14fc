#pragma once

// Official exchange rates from a file the user downloaded from the National
// Bank's public exchange-rate service: its XML form
// (<exchange><currency><r030/><txt/><rate/><cc/><exchangedate/></currency>…),
// its JSON form (an array of objects with the same fields) and CSV with a
// header row naming the fields (";" or "," between them; the rate may have a
// decimal comma). A file may hold one day or a period. Anything else is
// refused whole with a KelvoError whose Ukrainian text says what was
// expected: nothing of a refused file is used.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QVector>

struct OfficialRate {
    QDate date;   // exchangedate
    QString code; // cc, upper-case ("USD")
    double rate = 0; // hryvnias for one unit, above 0
};

struct RateFile {
    QString format; // "XML", "JSON" or "CSV"
    QVector<OfficialRate> rates; // in the file's order, never empty
    QDate first; // the earliest and the latest date of the file
    QDate last;
};

// The rates of a file's contents (the form is told by the contents).
RateFile parse_rate_file(const QByteArray& bytes);
// The same, read from `path` (a file that cannot be read is an error).
RateFile read_rate_file(const QString& path);
