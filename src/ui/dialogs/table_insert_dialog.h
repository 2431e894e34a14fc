#pragma once

#include <QDialog>
#include <QVariantMap>

#include <optional>

class ClickSafeSpinBox;
class QCheckBox;
class QComboBox;

// Asks for the shape of a new table: rows, columns, width in percent of the
// page, alignment and whether its borders show.
class TableInsertDialog : public QDialog {
    Q_OBJECT
public:
    explicit TableInsertDialog(QWidget* parent = nullptr);

    // rows (1..50), cols (1..20), width_percent (20..100), alignment
    // ("left", "center", "right") and borders_visible.
    QVariantMap values() const;

    // Opens the dialog; the values on OK, nothing on Cancel. In tests a
    // preset answer is taken instead and no dialog opens.
    static std::optional<QVariantMap> ask(QWidget* parent);
    // Queues the answer of the next `ask` (nothing = Cancel).
    static void set_next_answer_for_tests(const std::optional<QVariantMap>& answer);
    static void clear_answers_for_tests();

    ClickSafeSpinBox* rows_box() const { return rows_; }
    ClickSafeSpinBox* cols_box() const { return cols_; }
    ClickSafeSpinBox* width_box() const { return width_; }
    QComboBox* alignment_box() const { return alignment_; }
    QCheckBox* borders_box() const { return borders_; }

private:
    ClickSafeSpinBox* rows_ = nullptr;
    ClickSafeSpinBox* cols_ = nullptr;
    ClickSafeSpinBox* width_ = nullptr;
    QComboBox* alignment_ = nullptr;
    QCheckBox* borders_ = nullptr;
};
