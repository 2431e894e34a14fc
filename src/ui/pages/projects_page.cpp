#include "ui/pages/projects_page.h"

#include "core/repository.h"

ProjectsPage::ProjectsPage(Repo& repo, OpenPanelFn open_right_panel, QWidget* parent)
    : QWidget(parent), repo(repo), open_right_panel(std::move(open_right_panel))
{
}

void ProjectsPage::refresh() {}
