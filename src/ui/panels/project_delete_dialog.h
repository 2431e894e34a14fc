#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

// The question before a project is deleted: the project with its folder, or
// the project only with its files kept. Exactly one of the two boxes is
// checked at any time.
class ProjectDeleteDialog : public QDialog {
    Q_OBJECT
public:
    enum class Choice { Cancel, WithFolder, KeepFiles };

    explicit ProjectDeleteDialog(QWidget* parent = nullptr);

    // The option the boxes show now.
    Choice choice() const;

    // Asks modally. In test mode (MessageBox::set_test_mode) the dialog never
    // opens: the next queued choice is given, else Cancel.
    static Choice ask(QWidget* parent);

    // ---- test hooks ----
    static void set_next_choice(Choice choice);
    // How often ask() was called since the last reset.
    static int asked_count();
    static void reset();

private:
    friend class TestProjectDetail;

    QCheckBox* chk_with_folder = nullptr;
    QCheckBox* chk_keep_files = nullptr;
    QPushButton* btn_delete = nullptr;
    QPushButton* btn_cancel = nullptr;
};
