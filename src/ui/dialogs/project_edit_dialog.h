#pragma once

#include "core/store/row.h"

#include <QDialog>

#include <optional>

class ProjectDetail;
class QPushButton;
class Repo;

// "Редагування проєкту": the project panel without autosave and without its
// delete button, with "Зберегти" (stores through the panel; closes only when
// the panel stored the project) and "Скасувати" (drops what is not stored).
class ProjectEditDialog : public QDialog {
    Q_OBJECT
public:
    ProjectEditDialog(Repo& repo, const Row& project, QWidget* parent = nullptr);

    // The project as the panel last stored it, when it did.
    std::optional<Row> saved_project;

private:
    friend class TestClientDetail;
    friend class TestClientDetailMoney;

    ProjectDetail* panel = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_cancel = nullptr;

    void _on_save();
};
