#pragma once

#include "ui/panel_host.h"

#include <QWidget>

class Repo;

class ClientsPage : public QWidget {
    Q_OBJECT
public:
    ClientsPage(Repo& repo, OpenPanelFn open_right_panel, QWidget* parent = nullptr);
    void refresh();

    Repo& repo;
    OpenPanelFn open_right_panel;
};
