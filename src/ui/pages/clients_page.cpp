#include "ui/pages/clients_page.h"

#include "core/repository.h"

ClientsPage::ClientsPage(Repo& repo, OpenPanelFn open_right_panel, QWidget* parent)
    : QWidget(parent), repo(repo), open_right_panel(std::move(open_right_panel))
{
}

void ClientsPage::refresh() {}
