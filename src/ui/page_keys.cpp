#include "ui/page_keys.h"

#include <QAbstractItemView>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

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

} // namespace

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
        if (shared->flush_panel)
            shared->flush_panel();
        page->refresh_page();
    });
    window_key(window, QKeySequence(Qt::Key_Escape), [shared] {
        if (shared->close_panel)
            shared->close_panel();
    });

    for (PageKeys* page : pages) {
        for (QAbstractItemView* list : page->key_lists()) {
            const auto open = [page, list] { page->open_selected(list); };
            list_key(list, QKeySequence(Qt::Key_Return), open);
            list_key(list, QKeySequence(Qt::Key_Enter), open);
            list_key(list, QKeySequence(Qt::Key_Delete), [page, list] { page->delete_selected(list); });
        }
    }
}
