// Reading the National Bank's rate files: XML, JSON and CSV, a day or a period.
#include "core/money/rate_file.h"

#include "core/errors.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>

namespace {

// Turns the bytes of a rate file into checked rates, or throws before any result is returned.
// parse_rate_file tells the form by the first character that is not blank and hands the contents
// to one of three readers. The readers know only the syntax and give the same kind of record,
// lower-case field names with their text. to_rate then applies the rules for code, rate and date,
// so these are the same for the three forms. Last, repeated records are dropped, contradicting
// ones refused, and the span of dates is gathered.
const QString EXPECTED = QStringLiteral(
    "Очікувався файл офіційних курсів з сайту Національного банку: XML (елемент <exchange> з елементами <currency>), "
    "JSON (масив об'єктів) або CSV з рядком заголовків (роздільник «;» або «,»); у кожному записі поля cc (код "
    "валюти), rate (курс, додатне число) та exchangedate (дата ДД.ММ.РРРР).");

// Both texts go into one arg call on purpose: a reason may quote the file, and a "%2" inside it
// would be filled in by a second, chained call. As this does not return, callers need no fallback
// value after it.
[[noreturn]] void refuse(const QString& reason)
{
    throw KelvoError(QStringLiteral("Файл курсів не прийнято: %1. %2").arg(reason, EXPECTED));
}

// One record's fields as text (JSON numbers already written out).
using Fields = QHash<QString, QString>;

double parse_rate(const QString& text, int record)
{
    QString t = text.trimmed();
    // A comma counts as the decimal sign, so "41,25" reads as 41.25. Grouped digits do not pass:
    // "1,234.5" becomes "1.234.5", which the pattern refuses, as it does signs and exponents.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression number(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    bool ok = number.match(t).hasMatch();
    const double value = ok ? t.toDouble(&ok) : 0;
    // The pattern lets "0.00" through, so zero is caught here, as is a run of digits too long for
    // a double. The file's text is filled in last, so a percent sign in it is not taken for a
    // marker.
    if (!ok || !std::isfinite(value) || !(value > 0))
        refuse(QStringLiteral("у записі %1 курс «%2» не є додатним числом").arg(record).arg(text.trimmed()));
    return value;
}

OfficialRate to_rate(const Fields& fields, int record)
{
    // A blank field counts as a missing one. Names are matched in lower case, which the readers
    // have to provide.
    for (const char* name : {"cc", "rate", "exchangedate"}) {
        const QString key = QString::fromLatin1(name);
        if (!fields.contains(key) || fields.value(key).trimmed().isEmpty())
            refuse(QStringLiteral("у записі %1 немає поля «%2»").arg(record).arg(key));
    }
    OfficialRate r;
    r.code = fields.value(QStringLiteral("cc")).trimmed().toUpper();
    static const QRegularExpression code(QStringLiteral("^[A-Z]{3}$"));
    if (!code.match(r.code).hasMatch())
        refuse(QStringLiteral("у записі %1 код валюти «%2» не є трьома латинськими літерами")
                   .arg(record)
                   .arg(fields.value(QStringLiteral("cc")).trimmed()));
    r.rate = parse_rate(fields.value(QStringLiteral("rate")), record);
    const QString date = fields.value(QStringLiteral("exchangedate")).trimmed();
    // The pattern demands two-digit days and months, so "1.2.2024" fails it. A date such as
    // 31.02.2024 passes it but gives an invalid QDate. Both cases leave r.date invalid and meet in
    // the one test below.
    static const QRegularExpression day_first(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4}$"));
    if (day_first.match(date).hasMatch())
        r.date = QDate::fromString(date, QStringLiteral("dd.MM.yyyy"));
    if (!r.date.isValid())
        refuse(QStringLiteral("у записі %1 дата «%2» не є датою ДД.ММ.РРРР").arg(record).arg(date));
    return r;
}

QVector<Fields> read_xml(const QByteArray& bytes)
{
    QVector<Fields> records;
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("exchange"))
        refuse(QStringLiteral("XML не починається з елемента <exchange>"));
    // readNextStartElement returns false at the closing tag and on an error alike, so the loop's
    // end alone does not mean success; hasError is asked afterwards.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("currency"))
            refuse(QStringLiteral("в елементі <exchange> трапився <%1> замість <currency>").arg(xml.name()));
        Fields fields;
        while (xml.readNextStartElement()) {
            const QString name = xml.name().toString().toLower();
            // Reads up to the field's closing tag, which lets the next turn find the following
            // field. A nested element raises an error instead of being merged into the text.
            const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            if (xml.hasError())
                break;
            fields.insert(name, text);
        }
        // Leaves before the half-read record is appended; the error is reported once, below, with
        // its line.
        if (xml.hasError())
            break;
        records.append(fields);
    }
    if (!xml.hasError()) {
        // Nothing but whitespace and comments may follow the root element.
        while (!xml.atEnd()) {
            // The loop above stops at the closing </exchange>, so without reading on, broken or
            // extra data after it would go unnoticed.
            xml.readNext();
            if (xml.isStartElement() || (xml.isCharacters() && !xml.isWhitespace()))
                refuse(QStringLiteral("після елемента <exchange> є ще дані"));
        }
    }
    if (xml.hasError())
        refuse(QStringLiteral("XML пошкоджений (рядок %1: %2)").arg(xml.lineNumber()).arg(xml.errorString()));
    return records;
}

QVector<Fields> read_json(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        refuse(QStringLiteral("JSON пошкоджений (позиція %1: %2)").arg(error.offset).arg(error.errorString()));
    if (!doc.isArray())
        refuse(QStringLiteral("JSON не є масивом записів"));
    QVector<Fields> records;
    int index = 0;
    for (const QJsonValue& item : doc.array()) {
        ++index;
        if (!item.isObject())
            refuse(QStringLiteral("запис %1 JSON не є об'єктом").arg(index));
        const QJsonObject object = item.toObject();
        Fields fields;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QJsonValue v = it.value();
            // Stays empty for a JSON null, which to_rate then treats as a missing field.
            QString text;
            if (v.isString())
                text = v.toString();
            else if (v.isDouble())
                text = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
            else if (!v.isNull())
                text = QStringLiteral("?"); // an object, array or boolean is no field value
            fields.insert(it.key().toLower(), text);
        }
        records.append(fields);
    }
    return records;
}

// One CSV line split at `separator`; fields may be quoted ("" is a quote).
QStringList split_csv_line(const QString& line, QChar separator, int line_number)
{
    QStringList fields;
    QString current;
    bool quoted = false;
    // Lets a field open quotes once: after the closing quote, a further quote is ordinary text
    // until the separator resets this.
    bool was_quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Within quotes, a doubled quote stands for one and the second is skipped; a
                // single one closes the field.
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    current += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"') && current.trimmed().isEmpty() && !was_quoted) {
            quoted = true;
            was_quoted = true;
            // Drops the blanks before the opening quote.
            current.clear();
        } else if (c == separator) {
            fields << current;
            current.clear();
            was_quoted = false;
        } else {
            current += c;
        }
    }
    // Lines are split before this runs, so a quoted field cannot span two of them.
    if (quoted)
        refuse(QStringLiteral("у рядку %1 CSV лапки не закрито").arg(line_number));
    // The last field has no separator after it: "USD;" gives two fields, the second empty.
    fields << current;
    return fields;
}

QVector<Fields> read_csv(const QString& text)
{
    // "\r\n" comes first so that it counts as one break; otherwise the line numbers in the
    // messages would be too high.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    int header_line = 0;
    while (header_line < lines.size() && lines.at(header_line).trimmed().isEmpty())
        ++header_line;
    if (header_line == lines.size())
        refuse(QStringLiteral("файл порожній"));
    const QString header_text = lines.at(header_line);
    // One semicolon in the header decides for the whole file, which leaves the comma free for
    // decimals. In a comma file a decimal comma needs quotes: USD,41,25,01.02.2024 splits into
    // four values against three names and is refused.
    const QChar separator = header_text.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(',');
    QStringList header = split_csv_line(header_text, separator, header_line + 1);
    for (QString& name : header)
        name = name.trimmed().toLower();
    for (const char* name : {"cc", "rate", "exchangedate"}) {
        if (!header.contains(QString::fromLatin1(name)))
            refuse(QStringLiteral("у рядку заголовків CSV немає поля «%1»").arg(QLatin1String(name)));
    }
    QVector<Fields> records;
    for (int i = header_line + 1; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty())
            continue;
        const QStringList values = split_csv_line(lines.at(i), separator, i + 1);
        // Equal counts also keep values.at(c) below within range.
        if (values.size() != header.size())
            refuse(QStringLiteral("у рядку %1 CSV %2 полів, а в заголовку %3")
                       .arg(i + 1)
                       .arg(values.size())
                       .arg(header.size()));
        Fields fields;
        for (int c = 0; c < header.size(); ++c)
            fields.insert(header.at(c), values.at(c));
        records.append(fields);
    }
    return records;
}

} // namespace

RateFile parse_rate_file(const QByteArray& raw)
{
    QByteArray bytes = raw;
    // Left in place, the byte order mark would be the first character, and XML or JSON would be
    // taken for CSV.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Trimmed just for this look; the readers get the leading blank lines too, so their line
    // numbers match the file.
    const QByteArray head = bytes.trimmed().left(1);
    RateFile file;
    QVector<Fields> records;
    if (head.isEmpty()) {
        refuse(QStringLiteral("файл порожній"));
    } else if (head == "<") {
        file.format = QStringLiteral("XML");
        records = read_xml(bytes);
    } else if (head == "[" || head == "{") {
        // A lone object is sent here as well, to be refused for not being an array rather than for
        // a missing CSV header.
        file.format = QStringLiteral("JSON");
        records = read_json(bytes);
    } else {
        const QString text = QString::fromUtf8(bytes);
        // fromUtf8 puts the replacement character where bytes are not valid UTF-8, so text in
        // another encoding is refused instead of read garbled.
        if (text.contains(QChar::ReplacementCharacter) || text.contains(QChar(0)))
            refuse(QStringLiteral("файл не є текстом UTF-8"));
        file.format = QStringLiteral("CSV");
        records = read_csv(text);
    }
    // Reached by "[]", an empty <exchange/> or a CSV with nothing but its header.
    if (records.isEmpty())
        refuse(QStringLiteral("у файлі немає жодного курсу"));
    QHash<QString, double> seen; // date and code -> rate
    for (int i = 0; i < records.size(); ++i) {
        const OfficialRate rate = to_rate(records.at(i), i + 1);
        const QString key = rate.date.toString(Qt::ISODate) + rate.code;
        const auto it = seen.constFind(key);
        if (it != seen.constEnd()) {
            // Compares parsed values, so "41.25" and "41,25" agree and the repeat is dropped.
            if (it.value() != rate.rate)
                refuse(QStringLiteral("для %1 на %2 у файлі два різні курси")
                           .arg(rate.code, rate.date.toString(QStringLiteral("dd.MM.yyyy"))));
            continue;
        }
        seen.insert(key, rate.rate);
        file.rates.append(rate);
        // Records need not be sorted by date; the first one sets both ends, as they start invalid.
        if (!file.first.isValid() || rate.date < file.first)
            file.first = rate.date;
        if (!file.last.isValid() || rate.date > file.last)
            file.last = rate.date;
    }
    return file;
}

RateFile read_rate_file(const QString& path)
{
    // The size is asked before readAll, so a huge file is refused without being loaded into
    // memory.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw KelvoError(QStringLiteral("Не вдалося прочитати файл курсів %1: %2").arg(path, f.errorString()));
    // Rate files are small; anything huge is not one.
    if (f.size() > 64 * 1024 * 1024)
        refuse(QStringLiteral("файл завеликий (%1 байтів)").arg(f.size()));
    return parse_rate_file(f.readAll());
}
