#include "ui/widgets/list_sort.h"

#include "core/money/currency.h"
#include "core/store/db.h"
#include "core/store/stored_date.h"

#include <QHash>
#include <QHeaderView>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A number in a cell: "15", "1500,50", "1 500.50"; NaN when it is none.
double number_in(const QString& text)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x00A0));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = t.toDouble(&ok);
    return ok && std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN();
}

// A name as it is ordered: an apostrophe (', ’ or ʼ) does not count, as in
// Ukrainian dictionaries ("Мар'яна" stands where "Марʼяна" and "Маряна" do).
QString without_apostrophes(const QString& text)
{
    QString out = text.trimmed();
    out.remove(QLatin1Char('\''));
    out.remove(QChar(0x2019));
    out.remove(QChar(0x02BC));
    return out;
}

// The place of a currency: the catalogue's order, codes outside it after
// every catalogue code.
int currency_rank(const QString& code)
{
    static const QHash<QString, int> ranks = [] {
        QHash<QString, int> r;
        for (int i = 0; i < CURRENCY_CATALOG.size(); ++i)
            r.insert(CURRENCY_CATALOG[i].code, i);
        return r;
    }();
    return ranks.value(code.trimmed().toUpper(), int(CURRENCY_CATALOG.size()));
}

// A sortable key: `group` first (smaller first), then `number`, then `rank`
// (a text's place in the collation).
struct Key {
    int group = 0;
    double number = 0;
    qsizetype rank = 0;
    QString code; // money: the currency, for codes outside the catalogue
};

} // namespace

std::vector<int> sorted_rows(SortKind kind, const std::vector<SortValue>& values, Qt::SortOrder order)
{
    const int count = int(values.size());
    std::vector<int> rows(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        rows[size_t(i)] = i;
    if (kind == SortKind::None)
        return rows;

    // A text's place among all the texts of the column, by the collation.
    std::vector<qsizetype> text_rank;
    const auto rank_texts = [&](const std::vector<int>& which) {
        QStringList texts;
        QVector<qint64> ids;
        texts.reserve(qsizetype(which.size()));
        ids.reserve(qsizetype(which.size()));
        for (int i : which) {
            texts.append(without_apostrophes(values[size_t(i)].text));
            ids.append(i);
        }
        text_rank.assign(size_t(count), 0);
        const std::vector<qsizetype> sorted = ukr_order(texts, ids);
        for (size_t place = 0; place < sorted.size(); ++place)
            text_rank[size_t(which[size_t(sorted[place])])] = qsizetype(place);
    };

    // Group 0: the values of the kind; 1: other texts (numbers and dates
    // only); 2: empty cells.
    std::vector<Key> keys(static_cast<size_t>(count));
    std::vector<int> other_texts;
    for (int i = 0; i < count; ++i) {
        const SortValue& v = values[size_t(i)];
        Key& key = keys[size_t(i)];
        switch (kind) {
        case SortKind::Text:
            key.group = v.text.trimmed().isEmpty() ? 2 : 0;
            break;
        case SortKind::Number: {
            const double n = number_in(v.text);
            if (v.text.trimmed().isEmpty())
                key.group = 2;
            else if (std::isnan(n))
                key.group = 1;
            else
                key.number = n;
            break;
        }
        case SortKind::Date: {
            const QDate d = stored_date(v.text.trimmed().toUtf8());
            if (v.text.trimmed().isEmpty())
                key.group = 2;
            else if (!d.isValid())
                key.group = 1;
            else
                key.number = double(d.toJulianDay());
            break;
        }
        case SortKind::Money:
            if (v.currency.trimmed().isEmpty()) {
                key.group = 2;
            } else {
                key.rank = currency_rank(v.currency);
                key.code = v.currency.trimmed().toUpper();
                key.number = double(v.cents);
            }
            break;
        case SortKind::None:
            break;
        }
        if (kind != SortKind::Text && kind != SortKind::Money && key.group == 1)
            other_texts.push_back(i);
    }
    if (kind == SortKind::Text) {
        std::vector<int> all;
        for (int i = 0; i < count; ++i)
            if (keys[size_t(i)].group == 0)
                all.push_back(i);
        rank_texts(all);
        for (int i : all)
            keys[size_t(i)].rank = text_rank[size_t(i)];
    } else if (!other_texts.empty()) {
        rank_texts(other_texts);
        for (int i : other_texts)
            keys[size_t(i)].rank = text_rank[size_t(i)];
    }

    const bool descending = order == Qt::DescendingOrder;
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const Key& ka = keys[size_t(a)];
        const Key& kb = keys[size_t(b)];
        if (ka.group != kb.group)
            return ka.group < kb.group; // empty cells last in either direction
        if (ka.group == 2)
            return false;
        // Money: the currencies keep the catalogue's order either way (the
        // hryvnia first), the amounts within each go up or down; others: the
        // number or the text's rank.
        if (kind == SortKind::Money && ka.group == 0 && (ka.rank != kb.rank || ka.code != kb.code))
            return ka.rank != kb.rank ? ka.rank < kb.rank : ka.code < kb.code;
        const auto less = [&](const Key& x, const Key& y) {
            if (kind == SortKind::Money)
                return x.number < y.number;
            if (x.group == 1 || kind == SortKind::Text)
                return x.rank < y.rank;
            return x.number < y.number;
        };
        return descending ? less(kb, ka) : less(ka, kb);
    });
    return rows;
}

// ------------------------------------------------------------ header

HeaderSort::HeaderSort(QHeaderView* header, QList<SortKind> kinds)
    : QObject(header), header_(header), kinds_(std::move(kinds))
{
    header_->setSectionsClickable(true);
    header_->setSortIndicatorShown(true);
    _show();
    connect(header_, &QHeaderView::sectionClicked, this, &HeaderSort::_clicked);
}

SortKind HeaderSort::kind_of(int column) const
{
    return column >= 0 && column < kinds_.size() ? kinds_[column] : SortKind::None;
}

void HeaderSort::reset()
{
    column_ = -1;
    order_ = Qt::AscendingOrder;
    _show();
}

void HeaderSort::_clicked(int section)
{
    if (kind_of(section) == SortKind::None) {
        _show(); // the header moved its arrow there by itself
        return;
    }
    if (section == column_) {
        order_ = order_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        column_ = section;
        order_ = Qt::AscendingOrder;
    }
    _show();
    emit changed();
}

void HeaderSort::_show()
{
    // Section -1: no arrow on any column.
    header_->setSortIndicator(column_, order_);
}
