/*
 * Lists the client payments of one month, quarter or year in hryvnias and lets the user fill in
 * missing rates and save the result. The period widgets feed period(), reload() reads the register
 * for it into income_, and _show() spreads income_ over the row model, the month table, the
 * warning and the total line. Typed and imported rates are written to the repository, never into
 * income_, and become visible through the next reload(). Both exports write income_ as last read.
 * While choosing_ is set, changes of the period widgets do not start a reload.
 */
#include "ui/dialogs/income_register_dialog.h"

#include "core/documents/income_register_pdf.h"
#include "core/errors.h"
#include "core/export/table_export.h"
#include "core/money/cents.h"
#include "core/money/rate_file.h"
#include "core/store/repository.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

// Serves as window title, message caption, sheet name and the start of the suggested file name, so
// a change here shows in all four.
const QString TITLE = QStringLiteral("Книга обліку доходів");

// The order is shared with the titles array in headerData(); a column added here needs its title
// at the same position. ColumnCount must stay last, since columnCount() returns it.
enum Column { Date, Payer, Basis, Amount, Currency, Rate, Source, Hryvnias, ColumnCount };

// Only the first character changes. Used where a month name opens a cell or a list entry; the
// exported sheet puts the name in mid sentence and takes it as it comes.
QString capitalized(const QString& text) { return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1); }

// The rows of the register; the rate of a foreign payment is edited in place.
class IncomeRowsModel : public QAbstractTableModel {
public:
    using RateTyped = std::function<bool(int row, const QString& text)>;
    // The model keeps a reference to the caller's register, not a copy. The caller may assign a
    // new register to that same object, but must then call refresh().
    IncomeRowsModel(const IncomeRegister& income, RateTyped typed, QObject* parent)
        : QAbstractTableModel(parent), income_(income), typed_(std::move(typed))
    {
    }

    // A full reset rather than row signals: a reload can change the number of rows, their order
    // and their contents at once. Views drop their selection and any open editor on a reset.
    void refresh()
    {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A valid parent would ask for the children of a cell; a flat table has none, so Qt's
        // models answer 0 there.
        return parent.isValid() ? 0 : static_cast<int>(income_.entries.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // Indexed directly by the column number, so there must be one title for each Column value,
        // in the same order.
        static const char* const titles[] = {"Дата",   "Платник",       "Підстава",  "Сума",
                                             "Валюта", "Курс НБУ",      "Джерело курсу", "Сума, грн"};
        return QString::fromUtf8(titles[section]);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        // Only the rate of a foreign payment may be edited; with other rows the edit triggers of
        // the view do nothing. The validity test stands first because at() needs a real row.
        if (index.isValid() && index.column() == Rate && income_.entries.at(index.row()).foreign())
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const IncomeEntry& e = income_.entries.at(index.row());
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case Date: return e.date.toString(QStringLiteral("dd.MM.yyyy"));
            case Payer: return e.payer;
            case Basis: return e.basis;
            case Amount: return money::cents_text(e.amount_cents);
            case Currency: return e.currency;
            // A payment without a rate says so in words, and its hryvnias show a dash below, so
            // that neither can be taken for a real zero.
            case Rate: return e.rate ? rate_text(*e.rate) : QStringLiteral("немає");
            // The source is told only for typed and imported rates; any other source leaves the
            // cell empty.
            case Source:
                if (e.rate_source == RATE_TYPED)
                    return QStringLiteral("введено");
                if (e.rate_source == RATE_IMPORTED)
                    return QStringLiteral("з файлу НБУ");
                return QString();
            case Hryvnias: return e.uah_cents ? money::cents_text(*e.uah_cents) : QStringLiteral("—");
            default: return {};
            }
        }
        // What the editor opens with. A missing rate gives an empty string instead of the
        // displayed "немає", which would otherwise have to be deleted before typing a number.
        if (role == Qt::EditRole && index.column() == Rate)
            return e.rate && e.foreign() ? rate_text(*e.rate) : QString();
        if (role == Qt::TextAlignmentRole && (index.column() == Amount || index.column() == Rate ||
                                              index.column() == Hryvnias))
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        // Marks the "немає" cell in red, matching the warning label above the table.
        if (role == Qt::ForegroundRole && e.missing_rate() && index.column() == Rate)
            return QColor(0xB0, 0x20, 0x20);
        if (role == Qt::ToolTipRole && index.column() == Rate && e.foreign())
            return QStringLiteral("Двічі клацніть, щоб ввести курс НБУ на дату платежу");
        return {};
    }

    // Changes nothing in the model itself: the text goes to the dialog's callback, which checks
    // and stores it and later reloads everything. For that reason no dataChanged is sent from
    // here.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole || index.column() != Rate)
            return false;
        return typed_(index.row(), value.toString());
    }

private:
    const IncomeRegister& income_;
    // Answers true when the typed text was accepted and stored; setData() passes that answer on to
    // the view.
    RateTyped typed_;
};

// A typed rate: a positive number with a full stop or a comma; empty is none.
std::optional<double> typed_rate(const QString& text, bool* ok)
{
    QString t = text.trimmed();
    *ok = true;
    // Empty text is a valid answer, so ok stays true and the caller clears the rate. Only ok tells
    // a cleared rate from a bad one.
    if (t.isEmpty())
        return std::nullopt;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const double value = t.toDouble(ok);
    if (!*ok || !(value > 0))
        *ok = false;
    return value;
}

// The register as a sheet: the rows as the dialog lists them, then a row of
// hryvnias per month and one for the period (the sheet's own totals per
// currency would add the months in again), and the warning when rates lack.
ExportTable register_sheet(const IncomeRegister& income)
{
    using Kind = ExportColumn::Kind;
    ExportTable table;
    table.name = TITLE;
    // The cells appended for each entry below follow this order. It is not the Column order of the
    // dialog, since the source of the rate is left out here.
    table.columns = {{QStringLiteral("Дата"), Kind::Date},
                     {QStringLiteral("Платник"), Kind::Text},
                     {QStringLiteral("Підстава"), Kind::Text},
                     {QStringLiteral("Сума"), Kind::Money},
                     {QStringLiteral("Валюта"), Kind::Text},
                     {QStringLiteral("Курс НБУ"), Kind::Decimal, QString(), 4},
                     {QStringLiteral("Сума, грн"), Kind::Money, QStringLiteral("UAH")}};
    // A zero-based index into the columns above; it has to move if a column is put before the
    // currency.
    table.currency_column = 4; // Валюта
    table.totals_per_currency = false;
    // Fixes the type inside the QVariant to qint64, so amounts reach the sheet as whole cents and
    // not as rounded fractions.
    const auto cents = [](qint64 c) { return QVariant::fromValue<qint64>(c); };
    // A missing rate or hryvnia amount goes in as an empty QVariant, not as zero, which would read
    // as a real value.
    for (const IncomeEntry& e : income.entries)
        table.rows.append({e.date, e.payer, e.basis, cents(e.amount_cents), e.currency,
                           e.rate ? QVariant(*e.rate) : QVariant(), e.uah_cents ? cents(*e.uah_cents) : QVariant()});
    // The summary rows are made as wide as the header, and width - 1 always points at the hryvnia
    // column, even if columns are added before it.
    const int width = static_cast<int>(table.columns.size());
    // An empty row to set the payments apart from the summary.
    table.rows.append(ExportRow(width));
    for (const IncomeMonth& m : income.months) {
        ExportRow row(width);
        row[0] = QStringLiteral("Разом за %1 %2").arg(ukrainian_month_name(m.month)).arg(m.year);
        // The note sits in the payer column, beside the label, and tells that the month's sum is
        // incomplete. A month with all its rates gets no note.
        if (m.missing_rates > 0)
            row[1] = QStringLiteral("без курсу: %1").arg(m.missing_rates);
        row[width - 1] = cents(m.uah_cents);
        table.rows.append(row);
    }
    // Taken from the register's own total, not added up again from the month rows above.
    ExportRow total(width);
    total[0] = QStringLiteral("Разом за період");
    if (income.missing_rates > 0)
        total[1] = QStringLiteral("без курсу: %1").arg(income.missing_rates);
    total[width - 1] = cents(income.total_uah_cents);
    table.rows.append(total);
    if (income.missing_rates > 0) {
        ExportRow warning(width);
        warning[0] = missing_rates_warning(income.missing_rates);
        table.rows.append(warning);
    }
    return table;
}

} // namespace

// Builds the widgets, connects them and only then chooses the current month, which does the first
// read. A failed read therefore shows its message from within the constructor.
IncomeRegisterDialog::IncomeRegisterDialog(Repo& repo, QWidget* parent) : QDialog(parent), repo_(repo)
{
    setObjectName(QStringLiteral("IncomeRegisterDialog"));
    setWindowTitle(TITLE);
    setModal(true);
    resize(1180, 640);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* choice = new QHBoxLayout();
    choice->addWidget(new QLabel(QStringLiteral("Період:"), this));
    kind_combo = new QComboBox(this);
    kind_combo->setObjectName(QStringLiteral("IncomePeriodKind"));
    // The order must match the values of PeriodKind, because the index of this box is cast to the
    // enum and back.
    kind_combo->addItems({QStringLiteral("Місяць"), QStringLiteral("Квартал"), QStringLiteral("Рік")});
    choice->addWidget(kind_combo);
    part_combo = new QComboBox(this);
    part_combo->setObjectName(QStringLiteral("IncomePeriodPart"));
    choice->addWidget(part_combo);
    year_spin = new QSpinBox(this);
    year_spin->setObjectName(QStringLiteral("IncomeYear"));
    // QSpinBox clamps to this range, so choose_period() with the year 1999 ends up at 2000.
    year_spin->setRange(2000, 2100);
    year_spin->setValue(QDate::currentDate().year());
    choice->addWidget(year_spin);
    choice->addStretch(1);
    import_button = new QPushButton(QStringLiteral("Імпорт курсів НБУ…"), this);
    import_button->setObjectName(QStringLiteral("IncomeImportRates"));
    import_button->setToolTip(
        QStringLiteral("Файл офіційних курсів (XML, JSON або CSV), завантажений із сайту Національного банку"));
    choice->addWidget(import_button);
    layout->addLayout(choice);

    warning_label = new QLabel(this);
    warning_label->setObjectName(QStringLiteral("IncomeMissingRates"));
    warning_label->setWordWrap(true);
    warning_label->setStyleSheet(QStringLiteral("color: #b02020; font-weight: 600;"));
    // Hidden until _show() finds payments without a rate.
    warning_label->hide();
    layout->addWidget(warning_label);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    table = new QTableView(splitter);
    table->setObjectName(QStringLiteral("IncomeRows"));
    // The model is bound to income_ itself, which reload() assigns in place, so it never needs a
    // new pointer. The table is its parent and deletes it.
    model = new IncomeRowsModel(
        income_,
        [this](int row, const QString& text) { return _type_rate(row, text); },
        table);
    table->setModel(model);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing a digit on a current rate cell starts the editor at once. flags() keeps these
    // triggers from having effect in other cells.
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    table->horizontalHeader()->setSectionResizeMode(Payer, QHeaderView::Stretch);
    table->setWordWrap(false);
    months_table = new QTableWidget(0, 4, splitter);
    months_table->setObjectName(QStringLiteral("IncomeMonths"));
    months_table->setHorizontalHeaderLabels(
        {QStringLiteral("Місяць"), QStringLiteral("Платежів"), QStringLiteral("Без курсу"), QStringLiteral("Дохід, грн")});
    months_table->verticalHeader()->hide();
    months_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    splitter->addWidget(table);
    splitter->addWidget(months_table);
    // Spare width goes to the payments and the month totals at three to one.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    total_label = new QLabel(this);
    total_label->setObjectName(QStringLiteral("IncomeTotal"));
    total_label->setWordWrap(true);
    total_label->setStyleSheet(QStringLiteral("font-weight: 700;"));
    layout->addWidget(total_label);

    auto* buttons = new QHBoxLayout();
    pdf_button = new QPushButton(QStringLiteral("Зберегти PDF…"), this);
    pdf_button->setObjectName(QStringLiteral("IncomeSavePdf"));
    buttons->addWidget(pdf_button);
    xlsx_button = new QPushButton(QStringLiteral("Зберегти XLSX…"), this);
    xlsx_button->setObjectName(QStringLiteral("IncomeSaveXlsx"));
    buttons->addWidget(xlsx_button);
    buttons->addStretch(1);
    close_button = new QPushButton(QStringLiteral("Закрити"), this);
    close_button->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(close_button);
    layout->addLayout(buttons);
    // In a QDialog push buttons are auto-default, and Enter would press one of them, for instance
    // while a year or a rate is being typed.
    for (QPushButton* b : {import_button, pdf_button, xlsx_button, close_button})
        b->setAutoDefault(false);

    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(import_button, &QPushButton::clicked, this, [this] { _import_rates(); });
    connect(pdf_button, &QPushButton::clicked, this, [this] { _save_pdf(); });
    connect(xlsx_button, &QPushButton::clicked, this, [this] { _save_xlsx(); });
    // The parts are refilled before the reload because period() reads the part box, which still
    // holds the entries of the former kind until then.
    connect(kind_combo, &QComboBox::currentIndexChanged, this, [this] {
        if (choosing_)
            return;
        _fill_parts();
        reload();
    });
    connect(part_combo, &QComboBox::currentIndexChanged, this, [this] {
        if (!choosing_)
            reload();
    });
    connect(year_spin, &QSpinBox::valueChanged, this, [this] {
        if (!choosing_)
            reload();
    });

    const QDate today = QDate::currentDate();
    // Has to come after the connections and the creation of all the widgets, since it fills the
    // part box and shows the register.
    choose_period(PeriodKind::Month, today.year(), today.month());
}

void IncomeRegisterDialog::_fill_parts()
{
    // The box holds the kinds in enum order, so its index is the kind.
    const auto kind = static_cast<PeriodKind>(kind_combo->currentIndex());
    // The former value is put back at the end instead of false: when choose_period() calls this
    // with signals already muted, they must stay muted until it is done.
    const bool was = choosing_;
    choosing_ = true;
    // Clearing and refilling makes the box signal index changes, each of which would reload if
    // choosing_ were not set. Afterwards the first month or quarter is selected.
    part_combo->clear();
    if (kind == PeriodKind::Month) {
        for (int m = 1; m <= 12; ++m)
            part_combo->addItem(capitalized(ukrainian_month_name(m)), m);
    } else if (kind == PeriodKind::Quarter) {
        // The year 2000 is only there to build a period whose title can be asked; the first two
        // words of that title become the label, and q is kept as the item's data.
        for (int q = 1; q <= 4; ++q)
            part_combo->addItem(IncomePeriod::quarter(2000, q).title().section(QLatin1Char(' '), 0, 1), q);
    }
    // For a year the box is left empty and hidden, and period() makes no use of it.
    part_combo->setVisible(kind != PeriodKind::Year);
    choosing_ = was;
}

void IncomeRegisterDialog::choose_period(PeriodKind kind, int year, int part)
{
    // Up to three widgets change below; with their handlers muted the register is read once, at
    // the end, and never for a half-set period.
    choosing_ = true;
    kind_combo->setCurrentIndex(static_cast<int>(kind));
    // Called by hand because the handler of the kind box returns early while choosing_ is set. The
    // part can be looked up only in the refilled list.
    _fill_parts();
    year_spin->setValue(year);
    // findData() gives -1 for an unknown part, and the maximum turns that into the first entry:
    // month 13 selects January.
    if (kind != PeriodKind::Year)
        part_combo->setCurrentIndex(std::max(0, part_combo->findData(part)));
    choosing_ = false;
    reload();
}

IncomePeriod IncomeRegisterDialog::period() const
{
    const int year = year_spin->value();
    // An empty box has no current data and yields 0, which the cases below turn into part 1.
    const int part = part_combo->currentData().toInt();
    switch (static_cast<PeriodKind>(kind_combo->currentIndex())) {
    case PeriodKind::Month: return IncomePeriod::month(year, part > 0 ? part : 1);
    case PeriodKind::Quarter: return IncomePeriod::quarter(year, part > 0 ? part : 1);
    // Leaves the switch for the return below, which needs only the year.
    case PeriodKind::Year: break;
    }
    return IncomePeriod::year(year);
}

void IncomeRegisterDialog::reload()
{
    try {
        income_ = income_register(repo_, period());
    } catch (const std::exception& e) {
        // On failure the old rows are replaced by an empty register of the newly chosen period, so
        // that the former period's payments do not stand under the new choice. _show() runs in
        // either case.
        income_ = IncomeRegister{period()};
        MessageBox::critical(this, TITLE, MessageBox::with_error(QStringLiteral("Не вдалося прочитати платежі."),
                                                                 error_text(e)));
    }
    _show();
}

void IncomeRegisterDialog::_show()
{
    // The cast holds because the constructor never stores another kind of model; the member has
    // the base type since IncomeRowsModel is local to this source. The reset comes before the
    // column widths are measured from the new rows.
    static_cast<IncomeRowsModel*>(model)->refresh();
    // An empty text means that no rate is missing, and decides both the wording and the visibility
    // of the label.
    const QString warning = missing_rates_warning(income_.missing_rates);
    warning_label->setText(warning.isEmpty() ? QString()
                                             : warning + QStringLiteral(" Такі платежі вгорі списку: двічі клацніть "
                                                                        "курс, щоб ввести його, або імпортуйте файл "
                                                                        "курсів НБУ."));
    warning_label->setVisible(!warning.isEmpty());

    // Surplus rows of the former period are dropped together with their items; setItem() below
    // takes over each new item and deletes the one it replaces.
    months_table->setRowCount(static_cast<int>(income_.months.size()));
    for (int i = 0; i < income_.months.size(); ++i) {
        const IncomeMonth& m = income_.months.at(i);
        const QStringList cells{capitalized(ukrainian_month_name(m.month)) + QLatin1Char(' ') + QString::number(m.year),
                                QString::number(m.payments), QString::number(m.missing_rates),
                                money::cents_text(m.uah_cents)};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            // The month name stays on the left, the three number columns go to the right.
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            months_table->setItem(i, c, item);
        }
    }
    // Must precede the sum of column widths below, which would otherwise use those of the former
    // contents.
    months_table->resizeColumnsToContents();
    // The month totals stay whole beside the rows: the splitter may not
    // squeeze them under the width of their columns.
    int months_width = 2 * months_table->frameWidth() + months_table->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < months_table->columnCount(); ++c)
        months_width += months_table->columnWidth(c);
    months_table->setMinimumWidth(months_width);
    table->resizeColumnsToContents();
    // The payer column takes whatever width the others leave after they were fitted to their
    // contents.
    table->horizontalHeader()->setSectionResizeMode(Payer, QHeaderView::Stretch);

    // Both values go through one arg() call, which fills the places in a single pass, so a percent
    // sign in the title could not be taken for a place.
    QString total = QStringLiteral("Разом за %1: %2 грн").arg(income_.period.title(),
                                                             money::cents_text(income_.total_uah_cents));
    // The sum leaves out the payments without a rate, so their number is told next to it.
    if (income_.missing_rates > 0)
        total += QStringLiteral("; не враховано платежів без курсу: %1").arg(income_.missing_rates);
    total_label->setText(total);
}

bool IncomeRegisterDialog::_type_rate(int row, const QString& text)
{
    // The model asks only for editable cells, but this method is public and may get any row. A row
    // out of range or a hryvnia payment is refused without a message.
    if (row < 0 || row >= income_.entries.size() || !income_.entries.at(row).foreign())
        return false;
    bool ok = false;
    const std::optional<double> rate = typed_rate(text, &ok);
    if (!ok) {
        MessageBox::warning(this, TITLE,
                            QStringLiteral("Курс «%1» не прийнято: потрібне додатне число, наприклад 41,1234.")
                                .arg(text.trimmed()));
        return false;
    }
    // The rate is stored by payment id, not by row number, which can point at another payment
    // after a reload.
    const qint64 payment = income_.entries.at(row).payment_id;
    try {
        // An accepted empty text arrives as no value and removes the stored rate. RATE_TYPED marks
        // a rate entered by hand, which _import_rates() counts before it replaces anything.
        if (rate)
            set_payment_rate(repo_, payment, *rate, RATE_TYPED);
        else
            clear_payment_rate(repo_, payment);
    } catch (const std::exception& e) {
        MessageBox::warning(this, TITLE, MessageBox::with_error(QStringLiteral("Курс не збережено."), error_text(e)));
        // Nothing is reloaded after a failure, so the table goes on showing the rate it had.
        return false;
    }
    // Kept already; the list is read again once the editor has closed (the
    // row may move out of the payments without a rate).
    QTimer::singleShot(0, this, [this] { reload(); });
    return true;
}

void IncomeRegisterDialog::_import_rates()
{
    const QString path = FileChooser::open_file(
        this, QStringLiteral("Файл курсів Національного банку"), QDir::homePath(),
        QStringLiteral("Курси НБУ (*.xml *.json *.csv);;Усі файли (*)"));
    if (path.isEmpty())
        return;
    RateFile file;
    try {
        // The file is read before any question is asked, so an unreadable one ends the import with
        // no rate changed.
        file = read_rate_file(path);
    } catch (const std::exception& e) {
        MessageBox::warning(this, QStringLiteral("Курси не імпортовано"), error_text(e));
        return;
    }
    // Counted in the register on display; the question below is put only when there is something
    // typed to lose.
    int typed = 0;
    for (const IncomeEntry& e : income_.entries)
        typed += e.rate_source == RATE_TYPED ? 1 : 0;
    // Typed rates are kept unless the user answers Yes; any other answer leaves this false.
    bool replace = false;
    if (typed > 0)
        replace = MessageBox::question(this, TITLE,
                                       QStringLiteral("За цей період %1 курсів введено вручну. Замінити їх курсами з "
                                                      "файлу, де файл має курс на дату платежу?")
                                           .arg(typed)) == QMessageBox::Yes;
    RateImportResult result;
    try {
        // Only payments of the chosen period are handed to the import, even if the file covers
        // more dates.
        result = import_payment_rates(repo_, file.rates, period(), replace);
    } catch (const std::exception& e) {
        MessageBox::warning(this, QStringLiteral("Курси не імпортовано"), error_text(e));
        return;
    }
    // Comes before the message, so the table behind it already shows the new rates.
    reload();
    // A file for a single day shows one date instead of a span from that day to itself.
    const QString span = file.first == file.last
                             ? file.first.toString(QStringLiteral("dd.MM.yyyy"))
                             : file.first.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" – ") +
                                   file.last.toString(QStringLiteral("dd.MM.yyyy"));
    // The number of payments given a rate includes the replaced ones: 7 filled and 2 replaced are
    // told as 9, of which 2 replaced.
    MessageBox::information(
        this, TITLE,
        QStringLiteral("Файл %1 з курсами за %2.\nКурс отримали платежів: %3 (замінено: %4).\nЗалишено введених "
                       "вручну: %5.\nУ файлі немає курсу для платежів без курсу: %6.")
            .arg(file.format, span)
            .arg(result.filled + result.replaced)
            .arg(result.replaced)
            .arg(result.kept_typed)
            .arg(result.unmatched));
}

QString IncomeRegisterDialog::_file_stem() const
{
    // Takes the period from the register on display, the one that is written, and not from the
    // widgets.
    return TITLE + QStringLiteral(" ") + income_.period.title();
}

// The common course of both exports: ask for a path, complete it, write, tell the outcome. Only
// the writer passed in differs.
void IncomeRegisterDialog::_save_as(const QString& format, const QString& filter,
                                    const std::function<void(const QString&, const QString&)>& write)
{
    const QString suffix = QLatin1Char('.') + format.toLower();
    QString path = FileChooser::save_file(this, QStringLiteral("Зберегти книгу доходів у %1").arg(format),
                                          QDir::home().filePath(_file_stem() + suffix), filter);
    if (path.isEmpty())
        return;
    // Compared without regard to case: "book.PDF" stays as it is, "book" becomes "book.pdf" and
    // "book.v2" becomes "book.v2.pdf".
    if (!path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    try {
        // The studio title is read inside the try as well, so a failure there is reported like a
        // failed write.
        write(path, repo_.get_studio_branding().value(QStringLiteral("studio_title")));
    } catch (const std::exception& e) {
        MessageBox::critical(this, TITLE,
                             MessageBox::with_error(QStringLiteral("%1 не збережено.").arg(format), error_text(e)));
        return;
    }
    MessageBox::information(this, TITLE,
                            QStringLiteral("Книгу збережено у файл:\n%1").arg(QDir::toNativeSeparators(path)));
}

void IncomeRegisterDialog::_save_pdf()
{
    // Writes the register already in memory; the payments are not read again, so the document
    // agrees with the table.
    _save_as(QStringLiteral("PDF"), QStringLiteral("PDF (*.pdf)"), [this](const QString& path, const QString& studio) {
        pdf_documents::build_income_register_pdf(income_, studio, path);
    });
}

void IncomeRegisterDialog::_save_xlsx()
{
    _save_as(QStringLiteral("XLSX"), QStringLiteral("Книга Excel (*.xlsx)"),
             [this](const QString& path, const QString& studio) {
                 // The same rows as in the table, with the month and period totals that
                 // register_sheet() adds, stamped with the time of saving.
                 write_xlsx(register_sheet(income_), path,
                            {.title = studio, .exported = QDateTime::currentDateTime()});
             });
}
