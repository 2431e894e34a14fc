#pragma once

#include "core/store/repository.h"
#include "ui/widgets/text_widths.h"

#include <QWidget>

#include <functional>
#include <optional>

#include "core/export/table_export.h"

class ActionCellDelegate;
class ExportAction;
class AmountField;
class DateField;
class MoneyLabel;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// Whose payments a PaymentsTab shows: a client's (money the client paid the
// studio) or a voice actor's (money the studio paid the actor).
enum class PaymentOwner { Client, Actor };

// The "Оплати" tab of the client and voice actor panels: the balance label,
// an entry row (date, amount, currency, comment, "💳+") and the payments
// table with a delete button per row. The owner kind picks the store calls
// (list/add/delete of client or actor payments), the warning texts and the
// money forms:
//   Client: amounts "1500.00 грн", currency box labels "$USD", balance lines
//           of non-zero currencies, delete buttons 26 x 24.
//   Actor:  amounts "грн 1500.00", symbols "грн", "$", "€" or the code,
//           currency box labels "$ USD", balance lines of every held
//           currency, delete buttons 26 x 20, "Коментар" at least 260 px.
//
// The panel owns the id (`set_owner_id`) and decides what a change of money
// refreshes (`on_changed`).
class PaymentsTab : public QWidget {
    Q_OBJECT
public:
    enum Column { COL_DATE = 0, COL_AMOUNT = 1, COL_CURRENCY = 2, COL_COMMENT = 3, COL_DELETE = 4 };
    static constexpr int COLUMN_COUNT = 5;

    PaymentsTab(Repo& repo, PaymentOwner owner, QWidget* parent = nullptr);

    // The owner whose payments are shown and added; nullopt for one not yet
    // stored (the table is then empty and adding is refused).
    void set_owner_id(std::optional<qint64> id);
    std::optional<qint64> owner_id() const { return owner_id_; }

    // Fills the currency box afresh with the active currencies in their order
    // (each entry carries its code as item data) and chooses the first.
    void fill_currencies();

    // Rebuilds the table from the store. It first refreshes the balance
    // labels: through `on_refresh_labels` when set, else this tab's own
    // balance label from the store.
    void refresh();

    // Sets this tab's balance label from the store (the owner's balance map,
    // active currencies first); "0.00 грн" without an owner.
    void update_balance_label();

    // The currency code of the chosen entry: its item data, else its text,
    // else "UAH".
    QString chosen_currency() const;

    // The payment id shown in a table row, or nothing.
    std::optional<qint64> payment_id_at(int row) const;

    std::function<void()> on_refresh_labels;
    // Called after a payment was added or deleted.
    std::function<void()> on_changed;

    // The balance line (the panels fill it with their own figures) and the
    // payments' table (the benchmarks count its rows).
    MoneyLabel* balance_label = nullptr;
    QTableWidget* table = nullptr;
    // "Експорт…" and Ctrl+E on the tab: the payments as listed.
    ExportAction* export_action = nullptr;
    ExportTable export_table() const;

private:
    friend class TestPaymentsTab;
    friend class TestClientDetailMoney;
    friend class TestClientDetail;
    friend class TestVoiceActorDetail;
    friend class TestStudioDay;

    // The entry row's add button and a row's delete button.
    void _add_payment();
    void _delete_payment(qint64 payment_id);

    Repo& repo;
    const PaymentOwner owner;

    DateField* date_edit = nullptr;
    AmountField* amount_edit = nullptr;
    QComboBox* currency_box = nullptr;
    QLineEdit* comment_edit = nullptr;
    QPushButton* btn_add = nullptr;
    ActionCellDelegate* delegate = nullptr;

    QString symbol_of(const QString& code) const;
    QString amount_text(double amount, const QString& code) const;

    std::optional<qint64> owner_id_;
    Rows shown_; // the payments of the table, in its order
    TextWidths widths_;
};
