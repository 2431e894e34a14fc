#pragma once

#include <QByteArrayView>
#include <QDate>

// A stored date: "YYYY-MM-DD" (also the date part of a time stamp) or
// "DD.MM.YYYY"; anything else gives an invalid date. Read from the bytes, as
// tens of thousands of rows go through here.
QDate stored_date(QByteArrayView text);
