/*
 * Builds the client data form and switches its contract button between adding and deleting. The
 * constructor makes the widgets and stacks them from top to bottom: short fields, long texts, the
 * contract row, then the delete button under a stretch. No signal is connected here and no text is
 * loaded, so the widgets do nothing until their owner wires and fills them. After that,
 * show_contract_state is the one call that changes the form's look.
 */
#include "ui/panels/client_data_tab.h"

#include "ui/styles.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kGreenButton = QStringLiteral(
    "QPushButton { background: #4FAF7A; color: white; border: 1px solid #459E6E; border-radius: 6px;"
    " padding: 2px 10px; font-weight: 600; }"
    " QPushButton:hover { background: #459E6E; }"
    " QPushButton:disabled { background: #BBF7D0; border: 1px solid #86EFAC; }");
const QString kOrangeButton = QStringLiteral(
    "QPushButton { background: #FFD8A8; color: #8E6129; border: 1px solid #E5BF90; border-radius: 6px;"
    " padding: 2px 10px; font-weight: 600; }"
    " QPushButton:hover { background: #E5BF90; }"
    " QPushButton:disabled { background: #EBEBEB; color: #9CA3AF; border: 1px solid #D7D7D7; }");
// Has no :disabled rule of its own, unlike the two styles above; like them it passes through
// with_disabled_look before use.
const QString kRedButton = QStringLiteral(
    "QPushButton { background: #FFA8A8; color: #7C2D12; border: 1px solid #E59494; border-radius: 6px;"
    " padding: 2px 10px; font-weight: 600; min-height: 18px; }"
    " QPushButton:hover { background: #E59494; }");
const QString kTextBlock = QStringLiteral("QPlainTextEdit { background: #EBEBEB; padding-top: 4px; }");

// Adds the colon itself, so callers pass the bare caption. The shared minimum width of 170 lines
// up the captions of the two form blocks and the contract row, which are separate layouts and
// would otherwise each size their own label column.
QLabel* form_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text + QLatin1Char(':'), parent);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(170);
    return label;
}

// Fields keep their own width (160 for lines, 300 for texts) instead of growing with the panel.
// The layout is returned without a parent; addLayout takes ownership of it.
QFormLayout* form_block()
{
    auto* form = new QFormLayout();
    form->setVerticalSpacing(12);
    form->setHorizontalSpacing(14);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    return form;
}

QLineEdit* line_field(const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFixedWidth(160);
    edit->setMinimumHeight(20);
    return edit;
}

QPlainTextEdit* text_field(const QString& name, const QString& placeholder, QWidget* parent)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setFixedWidth(300);
    edit->setMinimumHeight(100);
    edit->setStyleSheet(kTextBlock);
    edit->setPlaceholderText(placeholder);
    // Tab goes on to the next field, as everywhere else in the form.
    edit->setTabChangesFocus(true);
    return edit;
}

} // namespace

ClientDataTab::ClientDataTab(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);

    // The fields are created in reading order, before any label or button, because Qt's default
    // tab order follows the order of creation.
    company_edit = line_field(QStringLiteral("client_company"), this);
    person_edit = line_field(QStringLiteral("client_person"), this);
    phone_edit = line_field(QStringLiteral("client_phone"), this);
    email_edit = line_field(QStringLiteral("client_email"), this);
    requisites_edit = text_field(QStringLiteral("client_requisites"), QStringLiteral("Реквізити замовника (одним текстом)"), this);
    notes_edit = text_field(QStringLiteral("client_notes"), QStringLiteral("Коментар"), this);

    auto* top = form_block();
    top->addRow(form_label(QStringLiteral("Компанія"), this), company_edit);
    top->addRow(form_label(QStringLiteral("Контактна особа"), this), person_edit);
    top->addRow(form_label(QStringLiteral("Телефон"), this), phone_edit);
    top->addRow(form_label(QStringLiteral("Email"), this), email_edit);
    layout->addLayout(top);

    auto* bottom = form_block();
    bottom->addRow(form_label(QStringLiteral("Реквізити"), this), requisites_edit);
    bottom->addRow(form_label(QStringLiteral("Коментар"), this), notes_edit);
    layout->addLayout(bottom);

    auto* contract_row = new QHBoxLayout();
    contract_row->addWidget(form_label(QStringLiteral("Договір"), this));
    btn_contract = new QPushButton(QStringLiteral("Додати договір"), this);
    btn_contract->setObjectName(QStringLiteral("Primary"));
    btn_contract->setStyleSheet(with_disabled_look(kGreenButton));
    // The object name changes with the button's state, so this property is the mark that stays the
    // same in both.
    btn_contract->setProperty("kelvo_role", QStringLiteral("contract"));
    btn_open_contract = new QPushButton(QStringLiteral("Відкрити договір"), this);
    btn_open_contract->setObjectName(QStringLiteral("open_contract"));
    btn_open_contract->setStyleSheet(with_disabled_look(kOrangeButton));
    btn_open_contract->setEnabled(false);
    contract_row->addWidget(btn_contract);
    contract_row->addWidget(btn_open_contract);
    contract_row->addStretch(1);
    layout->addLayout(contract_row);

    layout->addStretch(1);

    auto* delete_row = new QHBoxLayout();
    btn_delete_client = new QPushButton(QStringLiteral("Видалити замовника"), this);
    btn_delete_client->setObjectName(QStringLiteral("Danger"));
    btn_delete_client->setToolTip(QStringLiteral("Видалити замовника"));
    btn_delete_client->setStyleSheet(with_disabled_look(kRedButton));
    btn_delete_client->setMinimumHeight(18);
    delete_row->addWidget(btn_delete_client);
    delete_row->addStretch(1);
    layout->addLayout(delete_row);
}

// Changes only how the buttons look and whether the second one is enabled. With true, the first
// reads "Видалити договір" and is named "Danger"; with false, it reads "Додати договір" and is
// named "Primary".
void ClientDataTab::show_contract_state(bool has_active_contract)
{
    btn_contract->setText(has_active_contract ? QStringLiteral("Видалити договір") : QStringLiteral("Додати договір"));
    btn_contract->setObjectName(has_active_contract ? QStringLiteral("Danger") : QStringLiteral("Primary"));
    // Qt matches name selectors when a widget is polished, so a new object name does not restyle
    // the button until it is polished again.
    repolish(btn_contract);
    btn_open_contract->setEnabled(has_active_contract);
}
