/*
 * Adds copying to labels, push buttons and item views by watching their events. A widget's polish
 * event is where labels become selectable and where buttons and views get a custom context menu;
 * the copy shortcut pressed in a view goes straight to the clipboard code. The view's menu and the
 * shortcut share copy_view_selection, so both give the same text. A dynamic property on a button
 * or view records that its menu is connected, since polish can arrive more than once.
 */
#include "ui/copy_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <map>

namespace {
const char* const kConnectedProperty = "copy_menu_connected";
}

_CopySupportFilter::_CopySupportFilter(QObject* parent)
    : QObject(parent)
{
}

// Returns true only for a copy key press in a view, which ends there. Polish events are passed on,
// so the widget still does its own polishing.
bool _CopySupportFilter::eventFilter(QObject* watched, QEvent* event)
{
    try {
        if (!watched || !event)
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::Polish) {
            if (auto* label = qobject_cast<QLabel*>(watched)) {
                // Added to the flags already set, so a label with clickable links keeps them.
                label->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByMouse
                                               | Qt::TextSelectableByKeyboard);
            } else if (auto* button = qobject_cast<QPushButton*>(watched)) {
                prepare_button(button);
            } else if (auto* view = qobject_cast<QAbstractItemView*>(watched)) {
                prepare_view(view);
            }
        } else if (type == QEvent::KeyPress) {
            if (auto* view = qobject_cast<QAbstractItemView*>(watched)) {
                auto* key = static_cast<QKeyEvent*>(event);
                if (key->matches(QKeySequence::Copy)) {
                    copy_view_selection(view);
                    event->accept();
                    return true;
                }
            }
        }
    } catch (...) {
        // Copy support never gets in the way of normal event handling.
    }
    return false;
}

void _CopySupportFilter::prepare_button(QPushButton* button)
{
    // A second polish, for instance after a style change, would otherwise connect a second handler
    // and open two menus for one click.
    if (button->property(kConnectedProperty).toBool())
        return;
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    QPointer<QPushButton> guard(button);
    connect(button, &QWidget::customContextMenuRequested, button, [guard](const QPoint& pos) {
        if (guard)
            show_button_menu(guard, pos);
    });
    button->setProperty(kConnectedProperty, true);
}

void _CopySupportFilter::prepare_view(QAbstractItemView* view)
{
    if (view->property(kConnectedProperty).toBool())
        return;
    // Cells rather than whole rows become the unit of selection, which lets the user copy a single
    // value. This replaces what the view was set to before its polish event.
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QPointer<QAbstractItemView> guard(view);
    connect(view, &QWidget::customContextMenuRequested, view, [guard](const QPoint& pos) {
        if (guard)
            show_view_menu(guard, pos);
    });
    view->setProperty(kConnectedProperty, true);
}

void _CopySupportFilter::show_button_menu(QPushButton* button, const QPoint& pos)
{
    if (!button)
        return;
    // Taken before the menu opens and captured by value, so the copied text is the one the user
    // clicked on even if the button's text changes meanwhile.
    const QString text = button->text().trimmed();
    if (text.isEmpty())
        return;
    QMenu menu(button);
    QAction* copy = menu.addAction(QStringLiteral("Копіювати текст"));
    QObject::connect(copy, &QAction::triggered, button, [text] {
        QApplication::clipboard()->setText(text);
    });
    menu.exec(button->mapToGlobal(pos));
}

// With three cells selected, a right click on one of them keeps all three; a click on a fourth
// leaves just that one. A click on empty space changes nothing.
void _CopySupportFilter::select_for_context_menu(QAbstractItemView* view, const QPoint& pos)
{
    if (!view || !view->model())
        return;
    const QModelIndex index = view->indexAt(pos);
    if (!index.isValid())
        return;
    QItemSelectionModel* selection = view->selectionModel();
    if (!selection)
        return;
    const QModelIndexList selected = selection->selectedIndexes();
    if (selected.size() <= 1 || !selection->isSelected(index))
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void _CopySupportFilter::show_view_menu(QAbstractItemView* view, const QPoint& pos)
{
    if (!view)
        return;
    // The selection must be settled before the menu opens, because the copy action reads it when
    // triggered.
    select_for_context_menu(view, pos);
    QMenu menu(view);
    QAction* copy = menu.addAction(QStringLiteral("Копіювати"));
    QPointer<QAbstractItemView> guard(view);
    QObject::connect(copy, &QAction::triggered, view, [guard] {
        if (guard)
            copy_view_selection(guard);
    });
    // Item views report the menu position in viewport coordinates; mapping from the view itself
    // would be off by its headers.
    menu.exec(view->viewport()->mapToGlobal(pos));
}

void _CopySupportFilter::copy_view_selection(QAbstractItemView* view)
{
    if (!view || !view->model())
        return;
    QModelIndexList cells;
    if (QItemSelectionModel* selection = view->selectionModel())
        cells = selection->selectedIndexes();
    // With nothing selected the current cell is copied. Without a current cell either, the
    // clipboard keeps its content.
    if (cells.isEmpty()) {
        const QModelIndex current = view->currentIndex();
        if (current.isValid())
            cells.append(current);
    }
    if (cells.isEmpty())
        return;

    // The ordered maps sort the cells, as the selection may list them in another order. Cells
    // (2,1)="b", (0,3)="c" and (2,0)="a" become "c", line feed, "a", tab, "b". Unselected columns
    // leave no gap, so "c" gets no leading tabs.
    std::map<int, std::map<int, QString>> by_row;
    for (const QModelIndex& cell : cells) {
        const QVariant data = cell.data(Qt::DisplayRole);
        by_row[cell.row()][cell.column()] = data.isValid() ? data.toString() : QString();
    }
    QStringList lines;
    lines.reserve(int(by_row.size()));
    for (const auto& [row, columns] : by_row) {
        QStringList texts;
        for (const auto& [column, text] : columns)
            texts.append(text);
        lines.append(texts.join(QLatin1Char('\t')));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}
