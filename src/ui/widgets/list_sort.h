#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <vector>

class QHeaderView;

// How a column of a list sorts.
enum class SortKind {
    None,   // a click on its header changes nothing (buttons, status)
    Text,   // names: the store's Ukrainian collation ("UKR"), apostrophes not counted
    Number, // whole or decimal numbers as numbers; other texts after them
    Date,   // "YYYY-MM-DD" or "DD.MM.YYYY" as dates
    Money,  // by currency (the catalogue's order), then by amount within it
};

// One cell as a sort reads it: `text` for text, numbers and dates; for money
// the currency and the amount in hundredths (no currency: no amount).
struct SortValue {
    QString text;
    QString currency;
    qint64 cents = 0;
};

// The order of the rows whose cells are `values` (indexes into it), sorted by
// `kind`. Empty cells come last in either direction; a descending order is
// the ascending one reversed, except for them and for the currencies of
// money, which stay in the catalogue's order (the amounts within each go down).
std::vector<int> sorted_rows(SortKind kind, const std::vector<SortValue>& values, Qt::SortOrder order);

// The sorting a list's header offers: a click on a column's header sorts the
// list by it, a second click reverses, and the header's arrow shows which. The
// list's own order (no arrow) comes back with reset(), which the page's
// refresh calls. The list listens to changed() and puts its rows in order.
class HeaderSort : public QObject {
    Q_OBJECT
public:
    // `kinds` by column; columns past its end do not sort.
    HeaderSort(QHeaderView* header, QList<SortKind> kinds);

    // The column sorted by, or -1 for the list's own order.
    int column() const { return column_; }
    Qt::SortOrder order() const { return order_; }
    SortKind kind() const { return kind_of(column_); }
    SortKind kind_of(int column) const;
    bool active() const { return column_ >= 0; }

    // Back to the list's own order; changed() is not sent.
    void reset();

signals:
    void changed();

private:
    void _clicked(int section);
    void _show();

    QHeaderView* header_;
    QList<SortKind> kinds_;
    int column_ = -1;
    Qt::SortOrder order_ = Qt::AscendingOrder;
};
