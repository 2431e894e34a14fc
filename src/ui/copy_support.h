#pragma once

#include <QObject>
#include <QPoint>

class QAbstractItemView;
class QPushButton;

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

    // Before the view's menu opens at viewport position pos: a cell under the
    // mouse that lies outside the selection, or any cell when at most one
    // cell is selected, becomes the current cell and the only selected one.
    static void select_for_context_menu(QAbstractItemView* view, const QPoint& pos);

    // The menus opened on a right click (pos in the view's viewport or in the
    // button's own coordinates). A button with blank text gets no menu.
    static void show_view_menu(QAbstractItemView* view, const QPoint& pos);
    static void show_button_menu(QPushButton* button, const QPoint& pos);

private:
    void prepare_button(QPushButton* button);
    void prepare_view(QAbstractItemView* view);
};
