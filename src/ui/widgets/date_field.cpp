#include "ui/widgets/date_field.h"

#include <QLocale>
#include <QStringList>

DateField::DateField(QWidget* parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(ISO_FORMAT);
    setDate(QDate::currentDate());
    // Ukrainian month and day names, weeks from Monday. The calendar itself
    // is made when it first pops up.
    setLocale(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
}

QString DateField::iso_text() const
{
    return date().toString(ISO_FORMAT);
}

bool DateField::set_iso_text(const QString& text)
{
    // Year, month and day from the text split at "-".
    const QStringList parts = text.trimmed().left(10).split(QLatin1Char('-'));
    QDate parsed;
    if (parts.size() == 3) {
        bool ok_y = false, ok_m = false, ok_d = false;
        const int y = parts[0].toInt(&ok_y);
        const int m = parts[1].toInt(&ok_m);
        const int d = parts[2].toInt(&ok_d);
        if (ok_y && ok_m && ok_d)
            parsed = QDate(y, m, d);
    }
    const bool ok = parsed.isValid() && parsed >= minimumDate() && parsed <= maximumDate();
    setDate(ok ? parsed : QDate::currentDate());
    return ok;
}
