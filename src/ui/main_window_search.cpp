// The window's part of the studio-wide search: opening what the header's
// search box found in its page and panel.
#include "ui/main_window.h"

#include "core/search/studio_search.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/projects_page.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/voice_actor_detail.h"

#include <QTabWidget>

namespace {

// Shows the tab titled `title`, when the panel has one.
void show_tab(QTabWidget* tabs, const QString& title)
{
    if (!tabs)
        return;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title) {
            tabs->setCurrentIndex(i);
            return;
        }
    }
}

QString client_tab_title(SearchTarget::Tab tab)
{
    switch (tab) {
    case SearchTarget::Tab::Payments:
        return QStringLiteral("Оплати");
    case SearchTarget::Tab::Documents:
        return QStringLiteral("Документи");
    case SearchTarget::Tab::Data:
        return QStringLiteral("Дані замовника");
    default:
        return QString();
    }
}

QString actor_tab_title(SearchTarget::Tab tab)
{
    switch (tab) {
    case SearchTarget::Tab::Payments:
        return QStringLiteral("Оплати");
    case SearchTarget::Tab::Reports:
    case SearchTarget::Tab::Documents:
        return QStringLiteral("Звіти");
    case SearchTarget::Tab::Data:
        return QStringLiteral("Дані підрядника");
    default:
        return QString();
    }
}

} // namespace

void MainWindow::open_search_result(const SearchTarget& target)
{
    if (database_restored_ || target.id <= 0)
        return;
    // Asked once here: a panel that refuses keeps its place, and so does
    // the page beside it.
    if (!_can_replace_right_panel())
        return;
    using Panel = SearchTarget::Panel;
    const int page = target.panel == Panel::Project ? 0 : target.panel == Panel::Client ? 1 : 2;
    _switch_page(page);
    if (current_panel())
        return; // the panel stayed after all
    try {
        switch (target.panel) {
        case Panel::Project:
            projects_page->_open_project(target.id);
            break;
        case Panel::Client:
            clients_page->refresh(target.id);
            clients_page->_open_client(target.id);
            if (auto* panel = qobject_cast<ClientDetail*>(current_panel()))
                show_tab(panel->tabs, client_tab_title(target.tab));
            break;
        case Panel::VoiceActor:
            actors_page->refresh(target.id);
            actors_page->_open_voice_actor(target.id);
            if (auto* panel = qobject_cast<VoiceActorDetail*>(current_panel()))
                show_tab(panel->tabs, actor_tab_title(target.tab));
            break;
        }
    } catch (const std::exception&) {
        // The page shows what it could read; the record may be gone.
    }
}
