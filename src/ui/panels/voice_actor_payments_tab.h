#pragma once

#include "core/row.h"
#include "ui/panels/voice_actor_payments_model.h"

#include <QWidget>

class AmountField;
class CellButtonDelegate;
class DateField;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// The "Оплати" tab of the voice actor panel: the balance label, the entry
// row of a new payment and the table of the actor's payments.
class VoiceActorPaymentsTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int COL_DELETE = VoiceActorPaymentsModel::COL_DELETE;

    explicit VoiceActorPaymentsTab(QWidget* parent = nullptr);

    // Entries of the currency box: rows with `code` and `symbol`, in order.
    void set_currencies(const Rows& currencies);
    // The chosen currency code; "UAH" when the box is empty.
    QString chosen_currency() const;
    // Amount back to 0, first currency, comment cleared; the date stays.
    void reset_entry();

    void fill(const Rows& payments);
    void set_balance_text(const QString& text);

    QLabel* balance_label = nullptr;
    DateField* date_field = nullptr;
    AmountField* amount_field = nullptr;
    QComboBox* currency_box = nullptr;
    QLineEdit* comment_edit = nullptr;
    QPushButton* btn_add = nullptr;
    QTableView* table = nullptr;
    VoiceActorPaymentsModel* model = nullptr;
    CellButtonDelegate* delegate = nullptr;

signals:
    void add_clicked();
    void delete_clicked(qint64 payment_id);
};
