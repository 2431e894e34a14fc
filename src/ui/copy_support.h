#pragma once

#include <QObject>

class QAbstractItemView;

// Application-wide copy support: selectable label text, a copy menu on
// buttons and item views, and Ctrl+C copying of selected cells.
class _CopySupportFilter : public QObject {
    Q_OBJECT
public:
    explicit _CopySupportFilter(QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Puts the view's selected cells on the clipboard: rows by line feed,
    // cells of a row by tab, in ascending order.
    static void copy_view_selection(QAbstractItemView* view);
};
