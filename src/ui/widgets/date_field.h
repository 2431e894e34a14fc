#pragma once

#include <QDate>
#include <QDateEdit>
#include <QString>

// The calendar date field of every editor: a date edit with a calendar
// pop-up (Ukrainian names, weeks from Monday), shown as "yyyy-MM-dd" and set
// to today at first. Dates travel to the
// store as "yyyy-MM-dd" text (iso_text / set_iso_text).
class DateField : public QDateEdit {
    Q_OBJECT
public:
    static inline const QString ISO_FORMAT = QStringLiteral("yyyy-MM-dd");

    explicit DateField(QWidget* parent = nullptr);

    // The date as "yyyy-MM-dd".
    QString iso_text() const;
    // Reads "yyyy-MM-dd" (a time after the date is ignored); today when the
    // text is not such a date. True when the text was a date.
    bool set_iso_text(const QString& text);
};
