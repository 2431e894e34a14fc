/*
 * Reads clients from the repository and shows them in a table with a search field, a debtors
 * switch, header sorting, an export and a footer with the total debt. Data flows one way:
 * refresh() reads into _read, _sort() derives _shown from it, and _fill_table() draws _shown. A
 * header sort repeats just the last two steps, and the export walks _shown, so both work without
 * another read. A row leads back to its client through the hidden vertical header item, which
 * holds the id. Detail panels open through the open_right_panel callback, and what they report
 * back ends in refresh().
 */
#include "ui/pages/clients_page.h"

#include "ui/widgets/export_action.h"

#include "core/money/cents.h"
#include "core/store/repository.h"
#include "ui/action_buttons.h"
#include "ui/delegates.h"
#include "ui/widgets/table_sizing.h"
#include "ui/panels/client_data_tab.h"
#include "ui/panels/client_detail.h"
#include "ui/styles.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/list_sort.h"
#include "ui/widgets/money_labels.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

// Sizes the header, width and cell arrays. A new column needs an entry in each, a sort kind in the
// constructor and its own branch or key in _sort().
constexpr int kColumns = 6;
const std::array<const char16_t*, kColumns> kHeaders = {u"Компанія", u"Контактна особа", u"Email",
                                                        u"Телефон",  u"Борг",            u"Баланс"};
const std::array<int, kColumns> kInitialWidths = {150, 150, 150, 130, 78, 78};
// The first four values go to StretchColumns in the constructor; the last two are handed to
// fit_column() after every fill.
const std::array<int, kColumns> kMinWidths = {180, 170, 150, 150, 80, 80};
// Also serves as the end of the text columns: the stretch loop in the constructor runs from 0 up
// to this index, so a text column put before it must move it.
constexpr int kDebtColumn = 4;
constexpr int kBalanceColumn = 5;
// A one-line row is 18 to 22 px high; a row whose debt or balance has a line
// per currency grows to show every line.
constexpr int kMinRowHeight = 18;
// 1048576 px, in effect no ceiling, so a client with several currencies gets as many lines as it
// needs.
constexpr int kMaxRowHeight = 1 << 20;

// Null becomes an empty string, which callers test with isEmpty() to fall back from company_name
// to display_name.
QString text_or_empty(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

// A null or a text that is no number counts as 0, so such a value can't give a row the debt or
// balance colour.
double number_or_zero(const QVariant& value)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok ? v : 0.0;
}

} // namespace

// Builds the widgets, wires the signals and fills the list last, because refresh() uses the search
// field, sorter, table, delegate and footer.
ClientsPage::ClientsPage(Repo& repo_, OpenPanelFn open_right_panel_, QWidget* parent, FirstFill first_fill)
    : QWidget(parent), repo(repo_), open_right_panel(std::move(open_right_panel_))
{
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    btn_debtors = new QPushButton(this);
    btn_debtors->setCheckable(true);
    set_action_button(btn_debtors, QString(), QStringLiteral("Показати боржників"));
    btn_new = new QPushButton(this);
    set_action_button(btn_new, QStringLiteral("+"), QStringLiteral("Додати замовника"));
    search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("PageSearch"));
    search->setPlaceholderText(QStringLiteral("Пошук: компанія / контакт / email / телефон"));
    // Measured in the field's own font, so the whole placeholder can be read, with 24 px to spare.
    search->setMinimumWidth(search->fontMetrics().horizontalAdvance(search->placeholderText()) + 24);
    top->addWidget(btn_debtors);
    top->addWidget(btn_new);
    // The callback builds the export when it is called, from what _shown holds then, not from the
    // list as it was at construction.
    export_action = new ExportAction(this, &repo, [this] { return export_table(); });
    top->addWidget(export_action->button());
    top->addWidget(search);
    top->addStretch(1);
    layout->addLayout(top);

    table = new QTableWidget(0, kColumns, this);
    QStringList headers;
    for (const char16_t* h : kHeaders)
        headers << QString::fromUtf16(h);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(true);
    table->verticalHeader()->setVisible(false);
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(70);
    for (int c = 0; c < kColumns; ++c) {
        table->setColumnWidth(c, kInitialWidths[size_t(c)]);
        header->setSectionResizeMode(c, QHeaderView::Interactive);
    }
    // The text columns share the free width and keep their minimums beside
    // an open panel; the table scrolls sideways then.
    std::vector<std::pair<int, int>> stretching;
    for (int c = 0; c < kDebtColumn; ++c)
        stretching.emplace_back(c, kMinWidths[size_t(c)]);
    new StretchColumns(table, std::move(stretching));
    delegate = new RowTintDelegate(table);
    table->setItemDelegate(delegate);
    install_row_hover_tracking(table, delegate);
    // One kind per column, in header order. _sort() fills cents and currency for the two Money
    // columns and text for the other four, so the two places must agree.
    sorter = new HeaderSort(header, {SortKind::Text, SortKind::Text, SortKind::Text, SortKind::Text, SortKind::Money,
                                     SortKind::Money});
    connect(sorter, &HeaderSort::changed, this, [this] {
        // A selection belongs to row positions. After a new order the same rows hold other
        // clients, so it is dropped first.
        table->clearSelection();
        _sort();
        _fill_table();
    });
    layout->addWidget(table, 1);

    footer = new QLabel(this);
    footer->setStyleSheet(QStringLiteral("color: #666;"));
    layout->addWidget(footer);

    _search_timer = new QTimer(this);
    _search_timer->setSingleShot(true);
    _search_timer->setInterval(200);
    connect(_search_timer, &QTimer::timeout, this, [this] { refresh(); });
    // Each change restarts the 200 ms single shot: typing three letters quickly reads the store
    // once, 200 ms after the third.
    connect(search, &QLineEdit::textChanged, _search_timer, [this] { _search_timer->start(); });
    connect(btn_debtors, &QPushButton::toggled, this, &ClientsPage::_on_toggle_debtors);
    connect(btn_new, &QPushButton::clicked, this, [this] { _create_client(); });
    connect(table, &QTableWidget::cellClicked, this, &ClientsPage::_on_cell_clicked);

    if (first_fill == FirstFill::WhenShown) {
        // showEvent() acts on this flag. A refresh() that comes earlier clears it, and the list is
        // then not read a second time.
        _fill_pending = true;
        return;
    }
    try {
        refresh();
    } catch (...) {
        // An unreadable store leaves the list empty; the next refresh tries again.
    }
}

QString ClientsPage::_client_color_key(const QVariant& debt, const QVariant& balance)
{
    // Debt is tested first and wins: debt 50 with balance 20 gives green, debt 0 with balance 20
    // gives blue, and zero, negative or unreadable values in both give white.
    if (number_or_zero(debt) > 0)
        return QStringLiteral("green");
    if (number_or_zero(balance) > 0)
        return QStringLiteral("blue");
    return QStringLiteral("white");
}

// Both store reads come before _read, _shown and the table are touched, so a read that throws
// leaves the list on screen as it was.
void ClientsPage::refresh(std::optional<qint64> select_client_id)
{
    _fill_pending = false;
    const Rows clients = repo.list_clients(search->text(), _debtors_only);
    // The footer is the debt of all clients. When the list holds every client
    // it already carries each one's debt per currency, so the total is summed
    // here instead of being read a second time.
    CurrencyMap total_debt;
    const bool whole_list = search->text().trimmed().isEmpty() && !_debtors_only;
    bool summed = whole_list;
    if (whole_list) {
        const QString k_debt_map = QStringLiteral("debt_map");
        for (const Row& client : clients) {
            const QVariant map = client.value(k_debt_map);
            // One client without a map ends the summing, since a partial total would look like a
            // real one. The total read below then replaces whatever was added so far.
            if (!map.canConvert<QVariantMap>()) {
                summed = false;
                break;
            }
            const QVariantMap debt = map.toMap();
            // Summed per currency: clients owing {UAH 100, USD 5} and {UAH 50} give {UAH 150, USD
            // 5}.
            for (auto it = debt.constBegin(); it != debt.constEnd(); ++it)
                total_debt[it.key()] += it.value().toDouble();
        }
    }
    if (!summed)
        total_debt = repo.get_total_clients_debt_map();

    _read = clients;
    _sort();
    _fill_table();

    // The currencies side by side: the footer stays two lines high.
    footer->setText(QStringLiteral("Загальна сума боргу з урахуванням балансу:\n") + money_side_by_side(total_debt));

    // Comes after the sort and the fill, when rows have their final places. If the search or the
    // debtors filter leaves the client out, nothing is selected.
    if (select_client_id) {
        for (int r = 0; r < table->rowCount(); ++r) {
            const auto id = _client_id_at(r);
            if (id && *id == *select_client_id) {
                table->selectRow(r);
                break;
            }
        }
    }
}

// Starts from _read each time, so a new order does not build on the previous one, and switching
// the sort off brings the store's order back.
void ClientsPage::_sort()
{
    if (!sorter->active()) {
        _shown = _read;
        return;
    }
    const int column = sorter->column();
    // Holds one key per client at the client's index in _read. sorted_rows() answers with such
    // indices, which pick the clients from _read below.
    std::vector<SortValue> values(size_t(_read.size()));
    for (qsizetype i = 0; i < _read.size(); ++i) {
        const Row& client = _read[i];
        SortValue& value = values[size_t(i)];
        if (column == kDebtColumn || column == kBalanceColumn) {
            // The first currency the cell lists: currencies never mix.
            const QVariantMap map =
                client.value(column == kDebtColumn ? QStringLiteral("debt_map") : QStringLiteral("balance_map")).toMap();
            // For {EUR 10, UAH 500} with EUR listed first, the key is EUR with the cents of 10,
            // and UAH plays no part. An empty map gives an empty currency and leaves the cents at
            // their default.
            value.currency = export_cell::currencies({map}).value(0);
            if (!value.currency.isEmpty())
                value.cents = money::to_cents(map.value(value.currency).toDouble());
            continue;
        }
        // Indexed by column. Columns 4 and 5 have already gone on to the next client above, so
        // four keys are enough.
        static const std::array<const char*, 4> keys = {"company_name", "responsible_person_name", "email", "phone"};
        value.text = text_or_empty(client.value(QString::fromLatin1(keys[size_t(column)])));
        // The same fallback as in the company cell, so the order follows the names the user sees.
        if (column == 0 && value.text.isEmpty())
            value.text = text_or_empty(client.value(QStringLiteral("display_name")));
    }
    Rows sorted;
    sorted.reserve(_read.size());
    for (int i : sorted_rows(sorter->kind(), values, sorter->order()))
        sorted.append(_read[i]);
    _shown = std::move(sorted);
}

void ClientsPage::_fill_table()
{
    const Rows& clients = _shown;
    // The remembered row number would point at another client after the fill, so it is reset
    // first.
    delegate->set_hover_row(-1);
    table->clearContents();
    table->setRowCount(int(clients.size()));
    const QString k_company = QStringLiteral("company_name");
    const QString k_display = QStringLiteral("display_name");
    const QString k_person = QStringLiteral("responsible_person_name");
    const QString k_email = QStringLiteral("email");
    const QString k_phone = QStringLiteral("phone");
    const QString k_debt_display = QStringLiteral("debt_display");
    const QString k_balance_display = QStringLiteral("balance_display");
    const QString k_debt = QStringLiteral("debt");
    const QString k_balance = QStringLiteral("balance");
    const QString k_id = QStringLiteral("id");

    // Holds back repainting until cells, widths and heights are all set; the matching call at the
    // end must be reached, or the table stays frozen.
    table->setUpdatesEnabled(false);
    for (int r = 0; r < int(clients.size()); ++r) {
        const Row& client = clients[r];
        QString company = text_or_empty(client.value(k_company));
        if (company.isEmpty())
            company = text_or_empty(client.value(k_display));
        const std::array<QString, kColumns> texts = {
            company,
            text_or_empty(client.value(k_person)),
            text_or_empty(client.value(k_email)),
            text_or_empty(client.value(k_phone)),
            text_or_empty(client.value(k_debt_display)),
            text_or_empty(client.value(k_balance_display)),
        };
        const QString key = _client_color_key(client.value(k_debt), client.value(k_balance));
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem(texts[size_t(c)]);
            // The delegate paints cell by cell, so the whole row gets its tint from the same key
            // on each of its cells.
            item->setData(RowTintDelegate::ROLE_BG_KEY, key);
            if (c == kDebtColumn || c == kBalanceColumn)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(r, c, item);
        }
        // The vertical header is hidden, so its item is free to keep the client id, which
        // _client_id_at() parses back from the text.
        table->setVerticalHeaderItem(r, new QTableWidgetItem(text_or_empty(client.value(k_id))));
    }

    // Widths come before heights: text wraps, so the height a row needs depends on how wide its
    // columns are.
    fit_column(table, kDebtColumn, kMinWidths[kDebtColumn]);
    fit_column(table, kBalanceColumn, kMinWidths[kBalanceColumn]);
    fit_row_heights(table, kMinRowHeight, kMaxRowHeight);
    table->setUpdatesEnabled(true);
}

// Gives nothing for a row without a header item, which includes a row number out of range, and for
// an id text that is not a whole number, such as an empty one.
std::optional<qint64> ClientsPage::_client_id_at(int row) const
{
    const QTableWidgetItem* item = table->verticalHeaderItem(row);
    if (!item)
        return std::nullopt;
    bool ok = false;
    const qint64 id = item->text().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

void ClientsPage::_on_cell_clicked(int row, int column)
{
    // The click has already selected as its modifiers asked (Ctrl and Shift
    // extend the selection); the cell only becomes current, so the selection
    // the user made is what Ctrl+C copies.
    if (QItemSelectionModel* selection = table->selectionModel())
        selection->setCurrentIndex(table->model()->index(row, column), QItemSelectionModel::NoUpdate);
    const auto id = _client_id_at(row);
    if (!id)
        return;
    _open_client(*id);
}

void ClientsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_fill_pending) {
        // Read when first shown, unless whoever showed the page refreshes it
        // right away (a page switch does).
        QTimer::singleShot(0, this, [this] {
            // A refresh() between the showing and this deferred call has cleared the flag, and a
            // second read would bring nothing new.
            if (!_fill_pending)
                return;
            try {
                refresh();
            } catch (...) {
                // An unreadable store leaves the list empty; the next refresh tries again.
            }
        });
        return;
    }
    // The window's compact pass sets one default height for every row after
    // the first fill; give the rows their fitted heights back.
    fit_row_heights(table, kMinRowHeight, kMaxRowHeight);
}

void ClientsPage::_on_toggle_debtors(bool on)
{
    // Set before refresh(), which passes it to list_clients() and, while it is on, takes the
    // footer total from the repository. The caption names what the next click will do.
    _debtors_only = on;
    set_action_button(btn_debtors, QString(), on ? QStringLiteral("Показати всіх") : QStringLiteral("Показати боржників"));
    repolish(btn_debtors);
    refresh();
}

// Both the existing and the new client's panel are made here, so both report back to the page; no
// id means a new client. The callbacks hold this, so the page must outlive the panel.
ClientDetail* ClientsPage::_make_client_panel(std::optional<qint64> client_id, QWidget* parent)
{
    return new ClientDetail(
        repo, client_id, [this](qint64 id) { _on_client_deleted(id); }, [this](qint64 id) { _on_client_updated(id); },
        parent);
}

void ClientsPage::_open_client(qint64 client_id)
{
    if (!open_right_panel)
        return;
    // Read after the shown panel was flushed: a company name typed a moment
    // ago is the one the new panel and its title show.
    _show_client(client_id);
}

ClientDetail* ClientsPage::_show_client(qint64 client_id)
{
    if (!open_right_panel)
        return nullptr;
    // The builder below writes to this local by reference, so it has to run before
    // open_right_panel() returns. If it doesn't run, or the panel is deleted meanwhile, the result
    // is null.
    QPointer<ClientDetail> shown;
    open_right_panel([this, client_id, &shown](QWidget* parent) {
        ClientDetail* panel = _make_client_panel(client_id, parent);
        shown = panel;
        return PanelSpec{panel, panel->data_tab->company_edit->text()};
    });
    return shown;
}

void ClientsPage::_create_client()
{
    if (!open_right_panel)
        return;
    // Stays null if no panel is built and turns null if the field is deleted, which the check
    // after the call relies on.
    QPointer<QLineEdit> company;
    open_right_panel([this, &company](QWidget* parent) {
        ClientDetail* panel = _make_client_panel(std::nullopt, parent);
        company = panel->data_tab->company_edit;
        return PanelSpec{panel, QString()};
    });
    // The new client's company is typed at once, without a click into the field.
    if (company && company->isVisible())
        company->setFocus(Qt::OtherFocusReason);
}

void ClientsPage::_on_client_updated(qint64 client_id)
{
    // With the id passed on, the client stays selected even if a changed name has moved its row.
    refresh(client_id);
}

void ClientsPage::_on_client_deleted(qint64 client_id)
{
    Q_UNUSED(client_id);
    refresh();
    // Puts an empty, untitled panel in place of the one whose client no longer exists.
    if (open_right_panel)
        open_right_panel([](QWidget* parent) { return PanelSpec{new QWidget(parent), QString()}; });
}

// ------------------------------------------------------------ keys

bool ClientsPage::focus_search()
{
    search->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, the next key typed replaces it.
    search->selectAll();
    return true;
}

bool ClientsPage::new_record()
{
    _create_client();
    return true;
}

std::optional<qint64> ClientsPage::_current_client_id() const
{
    const int row = table->currentRow();
    return row >= 0 ? _client_id_at(row) : std::nullopt;
}

void ClientsPage::open_selected(QAbstractItemView*)
{
    const int row = table->currentRow();
    // Takes the same path as a click. The column is raised to at least 0, so the index made from
    // it is valid when no column is current.
    if (row >= 0)
        _on_cell_clicked(row, std::max(0, table->currentColumn()));
}

void ClientsPage::delete_selected(QAbstractItemView*)
{
    const auto id = _current_client_id();
    if (!id)
        return;
    // Taken before the deletion, which can refill the table and move the current row;
    // return_to_list() needs the old position.
    const int row = table->currentRow();
    // The client's own panel asks, as its delete button does.
    ClientDetail* shown = _show_client(*id);
    if (!shown)
        return;
    shown->delete_record();
    return_to_list(table, row);
}

void ClientsPage::refresh_page()
{
    // Must come before refresh(), because the _sort() inside it asks the sorter whether a sort is
    // active.
    sorter->reset();
    refresh();
}

QList<QAbstractItemView*> ClientsPage::key_lists() const
{
    return {table};
}

ExportTable ClientsPage::export_table() const
{
    using Kind = ExportColumn::Kind;
    // Hides the page's table widget of the same name within this method.
    ExportTable table;
    table.name = QStringLiteral("Замовники");
    table.columns = {{QString::fromUtf16(kHeaders[0])}, {QString::fromUtf16(kHeaders[1])},
                     {QString::fromUtf16(kHeaders[2])}, {QString::fromUtf16(kHeaders[3])},
                     {QStringLiteral("Валюта")},        {QString::fromUtf16(kHeaders[kDebtColumn]), Kind::Money},
                     {QString::fromUtf16(kHeaders[kBalanceColumn]), Kind::Money}};
    // Index of "Валюта" above, right after the four text cells in head; it has to move along if a
    // column is put before it.
    table.currency_column = 4;
    for (const Row& client : _shown) {
        QString company = text_or_empty(client.value(QStringLiteral("company_name")));
        if (company.isEmpty())
            company = text_or_empty(client.value(QStringLiteral("display_name")));
        const ExportRow head = {company, text_or_empty(client.value(QStringLiteral("responsible_person_name"))),
                                text_or_empty(client.value(QStringLiteral("email"))),
                                text_or_empty(client.value(QStringLiteral("phone")))};
        // A client with debt {UAH 100} and balance {USD 20} gives two rows: UAH with 100 and 0,
        // then USD with 0 and 20, in whichever order the codes are listed.
        const QVariantMap debt = client.value(QStringLiteral("debt_map")).toMap();
        const QVariantMap balance = client.value(QStringLiteral("balance_map")).toMap();
        const QStringList codes = export_cell::currencies({debt, balance});
        // A client without any currency still gets one row. The three nulls keep it at seven cells
        // like the others.
        if (codes.isEmpty())
            table.rows.append(head + ExportRow{QVariant(), QVariant(), QVariant()});
        for (const QString& code : codes)
            table.rows.append(head + ExportRow{code, export_cell::money(debt.value(code, 0.0)),
                                               export_cell::money(balance.value(code, 0.0))});
    }
    return table;
}
