/*
 * Stores a record as a vector of values matched by position to a shared, immutable list of column
 * names. Lookups by name go through the list's hash to an index and then into the vector, so both
 * must keep the same length and order. The constructor enforces this by resizing the values, and
 * set keeps it by appending to both. A default-constructed row has no column list, which the
 * methods here check before using it.
 */
#include "core/store/row.h"

RowColumns::RowColumns(QStringList names) : names_(std::move(names))
{
    index_.reserve(names_.size());
    // With a repeated name the last position wins: for "id", "title", "id", index_of("id") gives
    // 2, while names() and size() still count all three.
    for (int i = 0; i < names_.size(); ++i)
        index_.insert(names_[i], i);
}

Row::Row(RowColumnsPtr columns, QVector<QVariant> values)
    : columns_(std::move(columns)), values_(std::move(values))
{
    // Missing trailing values become invalid QVariants, which read as null, and surplus ones are
    // cut off. The check reads the member because the parameter has already been moved from.
    values_.resize(columns_ ? columns_->size() : 0);
}

Row Row::from_map(const QVariantMap& map)
{
    QVector<QVariant> values;
    values.reserve(map.size());
    for (auto it = map.begin(); it != map.end(); ++it)
        values.append(it.value());
    // keys() and the loop above both follow the map's ascending key order, so names and values
    // line up. The columns end up sorted by name.
    return Row(std::make_shared<RowColumns>(map.keys()), std::move(values));
}

bool Row::contains(const QString& key) const
{
    // True for a column that holds null as well, unlike is_null, which cannot tell a null value
    // from a missing column.
    return columns_ && columns_->index_of(key) >= 0;
}

QVariant Row::value(const QString& key, const QVariant& fallback) const
{
    if (!columns_)
        return fallback;
    const int i = columns_->index_of(key);
    // The fallback stands in for a missing column only; a stored null is returned as null.
    return i < 0 ? fallback : values_[i];
}

QStringList Row::keys() const
{
    return columns_ ? columns_->names() : QStringList();
}

void Row::set(const QString& key, const QVariant& value)
{
    const int i = columns_ ? columns_->index_of(key) : -1;
    if (i >= 0) {
        values_[i] = value;
        return;
    }
    QStringList names = keys();
    names.append(key);
    // Builds a new list instead of changing the old one, which other rows may still share. The
    // name goes at the end, so existing indexes stay valid: adding "fee" to "id", "title" puts it
    // at 2. Each such append copies the names and rebuilds the hash.
    columns_ = std::make_shared<RowColumns>(names);
    values_.append(value);
}

QVariantMap Row::to_map() const
{
    QVariantMap map;
    if (!columns_)
        return map;
    // For a repeated column name the later value overwrites the earlier one, the same choice
    // index_of makes.
    for (int i = 0; i < columns_->size(); ++i)
        map.insert(columns_->names()[i], values_[i]);
    return map;
}
