#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The "Дані замовника" tab of the client panel: the client's six fields, the
// contract row and the client delete button. It only holds the widgets; the
// panel wires them.
class ClientDataTab : public QWidget {
    Q_OBJECT
public:
    explicit ClientDataTab(QWidget* parent = nullptr);

    QLineEdit* company_edit = nullptr;
    QLineEdit* person_edit = nullptr;
    QLineEdit* phone_edit = nullptr;
    QLineEdit* email_edit = nullptr;
    QPlainTextEdit* requisites_edit = nullptr;
    QPlainTextEdit* notes_edit = nullptr;

    QPushButton* btn_contract = nullptr;      // "Додати договір" / "Видалити договір"
    QPushButton* btn_open_contract = nullptr; // "Відкрити договір"
    QPushButton* btn_delete_client = nullptr; // "Видалити замовника"

    // The first contract button with or without a contract stored.
    void show_contract_state(bool has_active_contract);
};
