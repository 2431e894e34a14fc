#pragma once

#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

#include <memory>

// The column names of one result, shared by all of its rows.
class RowColumns {
public:
    explicit RowColumns(QStringList names);
    int index_of(const QString& name) const { return index_.value(name, -1); }
    const QStringList& names() const { return names_; }
    int size() const { return static_cast<int>(names_.size()); }

private:
    QStringList names_;
    QHash<QString, int> index_;
};
using RowColumnsPtr = std::shared_ptr<const RowColumns>;

// One record: a map from a column (or computed field) name to an integer
// (qint64), real (double), text (QString) or null (an invalid QVariant).
// Rows of one result share their column list, so 50,000 rows cost one value
// vector each and no per-row key storage.
class Row {
public:
    Row() = default;
    Row(RowColumnsPtr columns, QVector<QVariant> values);
    static Row from_map(const QVariantMap& map);

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = QVariant()) const;
    QVariant operator[](const QString& key) const { return value(key); }
    QString text(const QString& key) const { return value(key).toString(); }
    qint64 integer(const QString& key) const { return value(key).toLongLong(); }
    double real(const QString& key) const { return value(key).toDouble(); }
    bool is_null(const QString& key) const { return value(key).isNull(); }

    QStringList keys() const;
    int size() const { return static_cast<int>(values_.size()); }
    bool empty() const { return values_.isEmpty(); }

    // Sets a field; a name the row lacks is appended (the row then stops
    // sharing its column list). Results that add computed fields reserve them
    // up front, so setting them costs no copy.
    void set(const QString& key, const QVariant& value);

    QVariantMap to_map() const;
    const QVector<QVariant>& values() const { return values_; }
    const RowColumnsPtr& columns() const { return columns_; }

private:
    RowColumnsPtr columns_;
    QVector<QVariant> values_;
};

using Rows = QVector<Row>;

// A null QVariant stands for SQL NULL everywhere.
inline bool is_blank(const QVariant& v) { return v.isNull() || v.toString().trimmed().isEmpty(); }
