#pragma once

#include <QDate>
#include <QString>

// Current UTC time as YYYY-MM-DDTHH:MM:SS (created_at / updated_at written by the store).
QString now_iso();

// Current local date as DD.MM.YYYY (creation date of documents).
QString today_local_date();

// A DD.MM.YYYY text as a date (invalid when it is not one).
QDate parse_day_first_date(const QString& text);
