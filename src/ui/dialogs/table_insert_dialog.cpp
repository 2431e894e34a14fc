/*
 * Collects the shape of a new table in a modal form and hands it back as a map with string keys.
 * `ask` is the way in: it serves a queued answer first, and only with the queue empty does it
 * build the dialog, run it and read the widgets through `values`. The queue is one static list
 * shared by every call, so answers come out in the order they were queued and stay until taken or
 * cleared.
 */
#include "ui/dialogs/table_insert_dialog.h"

#include "ui/widgets/click_safe_spin_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QList>
#include <QVBoxLayout>

namespace {

constexpr int FIELD_HEIGHT = 24;

// An element without a value stands for Cancel. That differs from an empty list, where the real
// dialog opens.
QList<std::optional<QVariantMap>>& test_answers()
{
    static QList<std::optional<QVariantMap>> answers;
    return answers;
}

ClickSafeSpinBox* number_field(int minimum, int maximum, int value, const QString& name, QWidget* parent)
{
    auto* box = new ClickSafeSpinBox(parent);
    box->setObjectName(name);
    // The range goes first because a spin box clamps its value to the range it has at that moment:
    // under Qt's default 0..99 a width of 100 would become 99.
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setFixedHeight(FIELD_HEIGHT);
    return box;
}

} // namespace

TableInsertDialog::TableInsertDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Таблиця"));
    setModal(true);
    resize(360, 220);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);

    rows_ = number_field(1, 50, 2, QStringLiteral("TableRowsBox"), this);
    cols_ = number_field(1, 20, 2, QStringLiteral("TableColsBox"), this);
    width_ = number_field(20, 100, 100, QStringLiteral("TableWidthBox"), this);
    width_->setSuffix(QStringLiteral(" %"));

    alignment_ = new QComboBox(this);
    alignment_->setObjectName(QStringLiteral("TableAlignmentBox"));
    // The second argument is the key that `values` reads back through `currentData`, so the
    // visible text can change without touching code that compares keys.
    alignment_->addItem(QStringLiteral("По лівому краю"), QStringLiteral("left"));
    alignment_->addItem(QStringLiteral("По центру"), QStringLiteral("center"));
    alignment_->addItem(QStringLiteral("По правому краю"), QStringLiteral("right"));

    borders_ = new QCheckBox(QStringLiteral("Видимі межі таблиці"), this);
    borders_->setObjectName(QStringLiteral("TableBordersBox"));
    borders_->setChecked(true);

    form->addRow(QStringLiteral("Рядків:"), rows_);
    form->addRow(QStringLiteral("Колонок:"), cols_);
    form->addRow(QStringLiteral("Ширина:"), width_);
    form->addRow(QStringLiteral("Вирівнювання:"), alignment_);
    form->addRow(borders_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("TableDialogButtons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QVariantMap TableInsertDialog::values() const
{
    return {
        {QStringLiteral("rows"), rows_->value()},
        {QStringLiteral("cols"), cols_->value()},
        {QStringLiteral("width_percent"), width_->value()},
        {QStringLiteral("alignment"), alignment_->currentData().toString()},
        {QStringLiteral("borders_visible"), borders_->isChecked()},
    };
}

std::optional<QVariantMap> TableInsertDialog::ask(QWidget* parent)
{
    if (!test_answers().isEmpty())
        return test_answers().takeFirst();
    TableInsertDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.values();
}

void TableInsertDialog::set_next_answer_for_tests(const std::optional<QVariantMap>& answer)
{
    test_answers().append(answer);
}

void TableInsertDialog::clear_answers_for_tests()
{
    test_answers().clear();
}
