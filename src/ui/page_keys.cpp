/*
 * Window-wide shortcuts, list shortcuts and an event filter turn key presses into calls on
 * PageKeys. Window keys ask the host which page is shown at each press, while list keys are bound
 * to one page and list when installed. The host's callbacks are shared by the handlers, which
 * outlive install_page_keys. return_to_list restores a usable current row and focus, so a list's
 * own keys work again after its rows changed.
 */
#include "ui/page_keys.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

QShortcut* window_key(QWidget* window, const QKeySequence& key, std::function<void()> act)
{
    auto* shortcut = new QShortcut(key, window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, std::move(act));
    return shortcut;
}

// A key of the list alone: it acts only while the list itself has the focus.
void list_key(QAbstractItemView* list, const QKeySequence& key, std::function<void()> act)
{
    auto* shortcut = new QShortcut(key, list);
    shortcut->setContext(Qt::WidgetShortcut);
    QObject::connect(shortcut, &QShortcut::activated, list, std::move(act));
}

// Esc that no widget took for itself (a pop-up closing, an edit being
// cancelled) reaches the window: it closes the right panel.
class EscapeCloses : public QObject {
public:
    EscapeCloses(QWidget* window, std::function<void()> close) : QObject(window), close_(std::move(close)) {}

    // Key presses reach the window here once the focused widget and its parents have ignored them.
    // Returning true ends the event; false lets it go on as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, so it doesn't stop a plain Esc, while Shift+Esc and the
        // like pass through.
        if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (close_)
            close_();
        return true;
    }

private:
    std::function<void()> close_;
};

} // namespace

void return_to_list(QAbstractItemView* list, int row)
{
    if (!list || !list->model())
        return;
    QAbstractItemModel* model = list->model();
    const int count = model->rowCount();
    const auto selectable = [model](int r) { return bool(model->flags(model->index(r, 0)) & Qt::ItemIsSelectable); };
    // With 4 rows left after deleting row 4, min(4, 3) starts at row 3. An empty list gives -1, so
    // both scans and the selection are skipped and only the focus is set.
    int at = std::min(row, count - 1);
    while (at >= 0 && at < count && !selectable(at))
        ++at;
    // Nothing selectable from the start row down, so the search runs upward from the same place.
    if (at >= count)
        for (at = std::min(row, count - 1); at >= 0 && !selectable(at); --at) {
        }
    if (at >= 0 && at < count) {
        const QModelIndex index = model->index(at, 0);
        list->setCurrentIndex(index);
        list->scrollTo(index);
    }
    list->setFocus(Qt::OtherFocusReason);
}

void install_page_keys(QWidget* window, const QList<PageKeys*>& pages, PageKeysHost host)
{
    const auto shared = std::make_shared<PageKeysHost>(std::move(host));
    const auto with_page = [shared](void (*act)(PageKeys*)) {
        return [shared, act] {
            if (PageKeys* page = shared->current_page ? shared->current_page() : nullptr)
                act(page);
        };
    };
    window_key(window, QKeySequence(Qt::CTRL | Qt::Key_F), with_page([](PageKeys* p) { p->focus_search(); }));
    window_key(window, QKeySequence(Qt::CTRL | Qt::Key_N), with_page([](PageKeys* p) { p->new_record(); }));
    window_key(window, QKeySequence(Qt::Key_F5), [shared] {
        PageKeys* page = shared->current_page ? shared->current_page() : nullptr;
        if (!page)
            return;
        // The flush comes before the read; otherwise the refreshed list would miss what the panel
        // still held.
        if (shared->flush_panel)
            shared->flush_panel();
        page->refresh_page();
    });
    window->installEventFilter(new EscapeCloses(window, [shared] {
        if (shared->close_panel)
            shared->close_panel();
    }));

    for (PageKeys* page : pages) {
        for (QAbstractItemView* list : page->key_lists()) {
            const auto open = [page, list] { page->open_selected(list); };
            // Return is the main key and Enter the keypad one; Qt treats them as two keys.
            list_key(list, QKeySequence(Qt::Key_Return), open);
            list_key(list, QKeySequence(Qt::Key_Enter), open);
            list_key(list, QKeySequence(Qt::Key_Delete), [page, list] { page->delete_selected(list); });
        }
    }
}
