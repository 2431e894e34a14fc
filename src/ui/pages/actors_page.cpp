#include "ui/pages/actors_page.h"

#include "core/repository.h"

VoiceActorsPage::VoiceActorsPage(Repo& repo, OpenPanelFn open_right_panel, QWidget* parent)
    : QWidget(parent), repo(repo), open_right_panel(std::move(open_right_panel))
{
}

void VoiceActorsPage::refresh() {}
