#include "ui/pages/projects_page.h"

#include "core/background_thread.h"
#include "core/store/db.h"
#include "core/errors.h"
#include "core/store/repository.h"
#include "core/store/project_group.h"
#include "core/money/sums.h"
#include "ui/action_buttons.h"
#include "ui/message_box.h"
#include "ui/widgets/table_sizing.h"
#include "ui/panels/project_detail.h"
#include "ui/studio_events.h"
#include "ui/styles.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/export_action.h"
#include "ui/widgets/list_sort.h"
#include "ui/widgets/money_labels.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

const QString kInProgress = QStringLiteral("IN_PROGRESS");
const QString kCompleted = QStringLiteral("COMPLETED");

// Minimum widths of the columns after a refresh.
const std::array<int, 6> kMinWidths = {60, 110, 180, 180, 44, 160};

constexpr int kGroupRowHeight = 28;

// Joins the searched fields of a project; no typed text contains it.
constexpr QChar kFieldSeparator = QChar(0x1F);

QString text_or_empty(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

// An id that is a number, or nothing.
std::optional<qint64> number_of(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 id = value.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

} // namespace

// ------------------------------------------------------------ page

ProjectsPage::ProjectsPage(Repo& repo_, OpenPanelFn open_right_panel_, QWidget* parent, FirstFill first_fill)
    : QWidget(parent), repo(repo_), open_right_panel(std::move(open_right_panel_))
{
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    btn_toggle_active = new QPushButton(this);
    btn_toggle_active->setCheckable(true);
    set_action_button(btn_toggle_active, QString(), QStringLiteral("Показати актуальні"));
    btn_toggle_unpaid = new QPushButton(this);
    btn_toggle_unpaid->setCheckable(true);
    set_action_button(btn_toggle_unpaid, QString(), QStringLiteral("Показати боржників"));
    btn_add = new QPushButton(this);
    set_action_button(btn_add, QStringLiteral("+"), QStringLiteral("Створити проєкт"));
    search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("PageSearch"));
    search->setPlaceholderText(QStringLiteral("Пошук: дата / проєкт / замовник"));
    search->setMinimumWidth(search->fontMetrics().horizontalAdvance(search->placeholderText()) + 24);
    top->addWidget(btn_toggle_active);
    top->addWidget(btn_toggle_unpaid);
    top->addWidget(btn_add);
    export_action = new ExportAction(this, &repo, [this] { return export_table(); });
    top->addWidget(export_action->button());
    top->addWidget(search);
    top->addStretch(1);
    layout->addLayout(top);

    summary = new QLabel(this);
    summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(summary);

    table = new QTableView(this);
    model = new ProjectsTableModel(table);
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->setWordWrap(true);
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(56);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // "Проєкт" and "Замовник" share the free width but keep their minimums
    // beside an open panel; the table scrolls sideways then.
    new StretchColumns(table, {{COL_TITLE, kMinWidths[COL_TITLE]}, {COL_CLIENT, kMinWidths[COL_CLIENT]}});
    delegate = new ActionCellDelegate(table, DEFAULT_W, DEFAULT_H);
    table->setItemDelegate(delegate);
    install_row_hover_tracking(table, delegate);
    delegate->attach(table);
    sorter = new HeaderSort(header, {SortKind::Number, SortKind::Date, SortKind::Text, SortKind::Text, SortKind::None,
                                     SortKind::Money});
    layout->addWidget(table, 1);

    connect(btn_toggle_active, &QPushButton::toggled, this, &ProjectsPage::_on_toggle_active);
    connect(btn_toggle_unpaid, &QPushButton::toggled, this, &ProjectsPage::_on_toggle_unpaid);
    connect(btn_add, &QPushButton::clicked, this, [this] { _create_project(); });
    search->installEventFilter(this);
    // A keystroke narrows the list already read: the search looks only at
    // texts every row carries, so the store is not asked again.
    // During a background read the search waits for the whole list.
    connect(search, &QLineEdit::textChanged, this, [this] {
        if (_fill)
            _take_fill(false);
        _show(Scroll::Top);
    });
    // A sort covers the whole list: one still being read is read to its end.
    connect(sorter, &HeaderSort::changed, this, [this] {
        if (_fill)
            _take_fill(false);
        table->clearSelection();
        _show(Scroll::Top);
    });
    connect(table, &QTableView::clicked, this,
            [this](const QModelIndex& index) { _on_cell_clicked(index.row(), index.column()); });
    connect(delegate, &ActionCellDelegate::button_clicked, this, [this](int row, int, int) { _on_status_clicked(row); });

    try {
        if (first_fill == FirstFill::FirstScreenful)
            _fill_first_screenful();
        else
            refresh();
    } catch (...) {
        // An unreadable store leaves the list empty; the next refresh tries again.
    }
}

ProjectsPage::~ProjectsPage()
{
    _cancel_fill();
}

void ProjectsPage::refresh()
{
    _refresh(Scroll::Top);
}

void ProjectsPage::_refresh(Scroll scroll)
{
    // A refresh reads everything itself: a background read still running
    // would give what was there before.
    _cancel_fill();
    ListProjectsOptions options;
    options.show_all = true;
    options.show_debtors_only = btn_toggle_unpaid->isChecked();
    _install(_entries_of(repo.list_project_lines(options)));
    _show(scroll);
}

// ------------------------------------------------------------ background read

struct ProjectsPage::Fill {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;          // guards handle
    sqlite3* handle = nullptr; // the reading connection while it is open
    bool ok = false;
    std::vector<Entry> entries;

    // Stops a read in progress; safe from any thread.
    void cancel()
    {
        cancelled = true;
        const std::lock_guard<std::mutex> lock(mutex);
        if (handle)
            sqlite3_interrupt(handle);
    }
};

namespace {
// Publishes a connection's handle to Fill::cancel for as long as it lives.
template <typename FillT>
class PublishedHandle {
public:
    PublishedHandle(FillT& fill, sqlite3* handle) : fill_(fill)
    {
        const std::lock_guard<std::mutex> lock(fill_.mutex);
        fill_.handle = handle;
        if (fill_.cancelled)
            sqlite3_interrupt(handle);
    }
    ~PublishedHandle()
    {
        const std::lock_guard<std::mutex> lock(fill_.mutex);
        fill_.handle = nullptr;
    }
    PublishedHandle(const PublishedHandle&) = delete;
    PublishedHandle& operator=(const PublishedHandle&) = delete;

private:
    FillT& fill_;
};

// The summary under the header: distinct debtor clients (0 is no client)
// and the debt per currency, the currencies side by side so that the
// summary stays three lines high however many currencies are owed.
QString summary_text(QSet<qint64> debtors, const CurrencyMap& debt)
{
    debtors.remove(0);
    return QStringLiteral("Боржників: ") + QString::number(debtors.size()) + QStringLiteral("\nСума боргу:\n")
        + money_side_by_side(debt);
}

// A currency as the list counts it: trimmed, upper case, "UAH" when missing.
QString list_currency(const QVariant& value)
{
    const QString code = text_or_empty(value).trimmed().toUpper();
    return code.isEmpty() ? QStringLiteral("UAH") : code;
}
} // namespace

void ProjectsPage::_fill_first_screenful()
{
    const QString path = repo.conn.path();
    const bool file = !path.isEmpty() && path != QLatin1String(":memory:") && !path.startsWith(QLatin1String("file:"));
    ListProjectsOptions options;
    options.show_all = true;
    options.show_debtors_only = btn_toggle_unpaid->isChecked();
    // One row more than a screenful tells whether there is more to read.
    options.limit = FIRST_SCREENFUL + 1;
    std::vector<ListedProject> first = file ? repo.list_project_lines(options) : std::vector<ListedProject>();
    if (!file || int(first.size()) <= FIRST_SCREENFUL) {
        if (file) {
            _install(_entries_of(std::move(first)));
            _show(Scroll::Top);
        } else {
            refresh();
        }
        return;
    }
    first.pop_back();

    // The summary of the whole list comes from one grouped query. With the
    // filters as they are at start (no search, the active toggle off) it is
    // what the whole list will show.
    QSet<qint64> debtors;
    money::CentsMap debt;
    if (!options.show_debtors_only && !_active_only && search->text().trimmed().isEmpty()) {
        for (const Row& sum : repo.list_unpaid_project_sums()) {
            if (const std::optional<qint64> id = number_of(sum.value(QStringLiteral("client_id"))))
                debtors.insert(*id);
            qint64& owed = debt[list_currency(sum.value(QStringLiteral("currency")))];
            owed = money::add_cents(owed, money::cents_of(sum.value(QStringLiteral("total_amount"))));
        }
        _fill_summary = summary_text(debtors, money::to_amounts(debt));
    }

    auto fill = std::make_shared<Fill>();
    _fill = fill;
    options.limit = 0;
    _fill_thread = std::thread([this, fill, path, options] {
        lower_current_thread_priority();
        try {
            Connection conn(path, Connection::Mode::ReadOnly);
            const PublishedHandle<Fill> published(*fill, conn.handle());
            Repo reader(conn);
            std::vector<ListedProject> rows = reader.list_project_lines(options);
            if (!fill->cancelled) {
                fill->entries = _entries_of(std::move(rows));
                fill->ok = true;
            }
        } catch (...) {
            // Taken up on the user-interface thread: it reads the list itself.
        }
        // The page joins this thread before it is destroyed, so it is alive here.
        QMetaObject::invokeMethod(
            this, [this, fill] {
                if (_fill == fill)
                    _take_fill();
            },
            Qt::QueuedConnection);
    });

    _install(_entries_of(std::move(first)));
    _show(Scroll::Top);
}

void ProjectsPage::finish_fill()
{
    if (_fill)
        _take_fill();
}

void ProjectsPage::_take_fill(bool show)
{
    const std::shared_ptr<Fill> fill = std::move(_fill);
    if (_fill_thread.joinable())
        _fill_thread.join();
    _fill_summary.clear();
    if (!fill)
        return;

    // The rows shown so far are the first of the whole list, in the same
    // places: the scroll position and the selection stay meaningful.
    QList<qint64> selected;
    qint64 current = 0;
    if (QItemSelectionModel* selection = table->selectionModel()) {
        for (const QModelIndex& index : selection->selectedRows())
            if (const ProjectsTableModel::Line* line = model->line(index.row()); line && !line->group)
                selected.append(line->project_id);
        if (const ProjectsTableModel::Line* line = model->line(selection->currentIndex().row()); line && !line->group)
            current = line->project_id;
    }

    if (fill->ok) {
        _install(std::move(fill->entries));
        if (!show)
            return;
        _show(Scroll::KeepPosition);
    } else {
        try {
            _refresh(Scroll::KeepPosition);
        } catch (...) {
            return; // the first screenful stays; the next refresh tries again
        }
    }

    QItemSelectionModel* selection = table->selectionModel();
    if (!selection || (selected.isEmpty() && !current))
        return;
    for (int row = 0; row < model->rowCount(); ++row) {
        const ProjectsTableModel::Line* line = model->line(row);
        if (!line || line->group)
            continue;
        const QModelIndex index = model->index(row, COL_NUM);
        if (selected.contains(line->project_id))
            selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (line->project_id == current)
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
}

void ProjectsPage::_cancel_fill()
{
    if (!_fill)
        return;
    _fill->cancel();
    if (_fill_thread.joinable())
        _fill_thread.join();
    _fill.reset();
    _fill_summary.clear();
}

// ------------------------------------------------------------ rows

std::vector<ProjectsPage::Entry> ProjectsPage::_entries_of(std::vector<ListedProject> projects)
{
    // Prices repeat across a studio's projects: each distinct amount of a
    // currency is written once and its text shared.
    QHash<QString, QHash<qint64, QString>> amount_texts;

    std::vector<Entry> entries;
    entries.reserve(projects.size());
    for (ListedProject& project : projects) {
        Entry& entry = entries.emplace_back();
        const QString status = project.work_status.trimmed().toUpper();
        const ProjectGroup group = project_group(project.work_status, project.client_paid);
        entry.paid = project_paid(project.client_paid);
        entry.group = int(group);
        entry.client_id = project.client_id;
        entry.currency = list_currency(project.currency);
        entry.amount = project.total_amount.toDouble();
        if (std::isfinite(entry.amount)) {
            QString& text = amount_texts[entry.currency][money::to_cents(entry.amount)];
            if (text.isNull())
                text = format_money(entry.amount, entry.currency);
            entry.line.texts[COL_AMOUNT] = text;
        } else {
            entry.line.texts[COL_AMOUNT] = format_money(entry.amount, entry.currency);
        }

        ProjectsTableModel::Line& line = entry.line;
        line.project_id = project.id;
        line.texts[COL_NUM] = text_or_empty(project.project_number);
        line.texts[COL_DATE] = std::move(project.created_date);
        line.texts[COL_TITLE] = std::move(project.title);
        line.texts[COL_CLIENT] = std::move(project.client_name);
        line.color_key = project_group_color_key(group);
        line.work_status = status;
    }
    return entries;
}

void ProjectsPage::_install(std::vector<Entry> entries)
{
    // The model still points into the old entries: they live until it has
    // been given the new rows.
    _retired_entries = std::move(_entries);
    _entries = std::move(entries);
    _matches_valid = false;
    _haystacks_made = false;
    _sort_rank.clear();
}

void ProjectsPage::_show(Scroll scroll)
{
    const QString needle = search->text().trimmed().toLower();

    // Which projects the search keeps. Typing on (a text that contains the
    // last one) only narrows the last result, so a keystroke looks at fewer
    // and fewer projects.
    const bool narrowing = _matches_valid && needle.contains(_match_needle);
    if (!narrowing || needle != _match_needle) {
        if (!needle.isEmpty())
            _make_haystacks();
        std::vector<int> matches;
        const auto keep = [&](int i) {
            if (needle.isEmpty() || _entries[size_t(i)].haystack.contains(needle))
                matches.push_back(i);
        };
        if (narrowing) {
            matches.reserve(_matches.size());
            for (int i : _matches)
                keep(i);
        } else {
            matches.reserve(_entries.size());
            for (int i = 0; i < int(_entries.size()); ++i)
                keep(i);
        }
        _matches = std::move(matches);
        _match_needle = needle;
        _matches_valid = true;
    }

    // Which of them the active toggle keeps, in which group; within each
    // group the store's order is kept, or the header's sort applied below.
    // The summary counts what is shown.
    std::array<std::vector<const Entry*>, 4> groups;
    QSet<qint64> debtors;
    std::vector<std::pair<QString, qint64>> debt_by_currency; // hundredths
    for (int i : _matches) {
        const Entry& entry = _entries[size_t(i)];
        if (_active_only && entry.line.work_status != kInProgress)
            continue;
        groups[size_t(entry.group)].push_back(&entry);
        if (!entry.paid) {
            if (entry.client_id)
                debtors.insert(*entry.client_id);
            auto it = std::find_if(debt_by_currency.begin(), debt_by_currency.end(),
                                   [&](const auto& d) { return d.first == entry.currency; });
            const qint64 cents = money::to_cents(entry.amount);
            if (it == debt_by_currency.end())
                debt_by_currency.emplace_back(entry.currency, cents);
            else
                it->second = money::add_cents(it->second, cents);
        }
    }
    CurrencyMap debt;
    for (const auto& [currency, cents] : debt_by_currency)
        debt[currency] = money::from_cents(cents);
    if (sorter->active()) {
        _make_sort_rank();
        const Entry* first = _entries.data();
        for (auto& group : groups)
            std::sort(group.begin(), group.end(), [&](const Entry* a, const Entry* b) {
                return _sort_rank[size_t(a - first)] < _sort_rank[size_t(b - first)];
            });
    }

    // Group lines and project rows. The rows point at the entries; the
    // group lines are kept by the model.
    std::vector<ProjectsTableModel::Line> heads;
    heads.reserve(groups.size()); // no reallocation: rows point into it
    size_t total = 0;
    for (const auto& group : groups)
        total += group.size() + (group.empty() ? 0 : 1);
    std::vector<const ProjectsTableModel::Line*> lines;
    lines.reserve(total);
    _group_rows.clear();
    _shown.clear();
    _shown.reserve(total);
    for (size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].empty())
            continue;
        _group_rows.push_back(int(lines.size()));
        ProjectsTableModel::Line& head = heads.emplace_back();
        head.group = true;
        head.texts[0] = project_group_title(ProjectGroup(g));
        lines.push_back(&head);
        for (const Entry* entry : groups[g]) {
            lines.push_back(&entry->line);
            _shown.emplace_back(int(g), entry);
        }
    }

    // The rows that can be the widest in each fitted column: those whose
    // text is about as long as the longest (numbers, dates and amounts are
    // one line each). A few distinct texts of them are measured.
    constexpr int kMeasured = 32;
    std::array<std::vector<int>, COLUMN_COUNT> widest;
    for (int c : {int(COL_NUM), int(COL_DATE), int(COL_WORK), int(COL_AMOUNT)}) {
        qsizetype longest = 0;
        for (const ProjectsTableModel::Line* line : lines)
            if (!line->group)
                longest = std::max(longest, line->texts[c].size());
        std::vector<int>& rows = widest[size_t(c)];
        QSet<QString> seen;
        for (int r = 0; r < int(lines.size()) && int(rows.size()) < kMeasured; ++r) {
            const ProjectsTableModel::Line& line = *lines[size_t(r)];
            if (line.group || line.texts[c].size() + 1 < longest || seen.contains(line.texts[c]))
                continue;
            seen.insert(line.texts[c]);
            rows.push_back(r);
        }
    }

    const int scroll_value = table->verticalScrollBar()->value();
    delegate->reset_button_state();
    table->clearSpans();
    model->set_lines(std::move(lines), std::move(heads));
    _retired_entries.clear();
    for (int row : _group_rows)
        table->setSpan(row, 0, 1, COLUMN_COUNT);

    for (int c = 0; c < COLUMN_COUNT; ++c) {
        if (c == COL_TITLE || c == COL_CLIENT)
            continue; // these stretch over the room left
        table->setColumnWidth(c, std::max(content_width_of_rows(table, c, widest[size_t(c)]), kMinWidths[size_t(c)]));
    }
    _fit_rows();
    if (scroll == Scroll::Top)
        table->scrollToTop();
    else
        table->verticalScrollBar()->setValue(scroll_value);

    // While only the first screenful is shown, the summary is that of the
    // whole list.
    summary->setText(_fill && !_fill_summary.isEmpty() ? _fill_summary : summary_text(std::move(debtors), debt));
}

void ProjectsPage::_make_sort_rank()
{
    const int column = sorter->column();
    if (!_sort_rank.empty() && _sort_rank_column == column && _sort_rank_order == sorter->order()
        && _sort_rank.size() == _entries.size())
        return;
    std::vector<SortValue> values(_entries.size());
    for (size_t i = 0; i < _entries.size(); ++i) {
        const Entry& entry = _entries[i];
        SortValue& value = values[i];
        if (column == COL_AMOUNT) {
            if (std::isfinite(entry.amount)) {
                value.currency = entry.currency;
                value.cents = money::to_cents(entry.amount);
            }
        } else {
            value.text = entry.line.texts[column];
        }
    }
    const std::vector<int> order = sorted_rows(sorter->kind(), values, sorter->order());
    _sort_rank.assign(_entries.size(), 0);
    for (size_t place = 0; place < order.size(); ++place)
        _sort_rank[size_t(order[place])] = int(place);
    _sort_rank_column = column;
    _sort_rank_order = sorter->order();
}

void ProjectsPage::_make_haystacks()
{
    if (_haystacks_made)
        return;
    // One text per project for the search; the separator is never typed, so
    // a match never runs from one field into the next.
    for (Entry& entry : _entries)
        entry.haystack = (entry.line.texts[COL_DATE] + kFieldSeparator + entry.line.texts[COL_TITLE] + kFieldSeparator
                          + entry.line.texts[COL_CLIENT])
                             .toLower();
    _haystacks_made = true;
}

bool ProjectsPage::eventFilter(QObject* watched, QEvent* event)
{
    // The search texts are made when the user goes to the search field (or
    // at the first search), not at start and not on the first keystroke.
    if (watched == search && event->type() == QEvent::FocusIn)
        _make_haystacks();
    return QWidget::eventFilter(watched, event);
}

bool ProjectsPage::_select_project(qint64 project_id)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        const ProjectsTableModel::Line* line = model->line(row);
        if (!line || line->group || line->project_id != project_id)
            continue;
        const QModelIndex index = model->index(row, COL_NUM);
        if (QItemSelectionModel* selection = table->selectionModel()) {
            selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
        table->scrollTo(index, QAbstractItemView::EnsureVisible);
        return true;
    }
    return false;
}

void ProjectsPage::_fit_rows()
{
    fit_row_heights(table, 18, 22, [this](int row) { return model->is_group(row); });
    for (int row : _group_rows)
        if (model->is_group(row) && table->rowHeight(row) != kGroupRowHeight)
            table->verticalHeader()->resizeSection(row, kGroupRowHeight);
}

void ProjectsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window's compact pass sets one default height for every row after
    // the first fill; give the rows their fitted heights back.
    _fit_rows();
}

void ProjectsPage::_on_toggle_active(bool on)
{
    _active_only = on;
    set_action_button(btn_toggle_active, QString(),
                      on ? QStringLiteral("Показати всі") : QStringLiteral("Показати актуальні"));
    repolish(btn_toggle_active);
    refresh();
}

void ProjectsPage::_on_toggle_unpaid(bool on)
{
    set_action_button(btn_toggle_unpaid, QString(),
                      on ? QStringLiteral("Показати всіх") : QStringLiteral("Показати боржників"));
    repolish(btn_toggle_unpaid);
    refresh();
}

void ProjectsPage::_on_cell_clicked(int row, int column)
{
    if (column == COL_WORK)
        return;
    if (row < 0 || row >= model->rowCount())
        return;
    if (table->columnSpan(row, 0) > 1)
        return;
    const QVariant id = model->index(row, 0).data(Qt::UserRole);
    if (!id.isValid())
        return;
    _open_project(id.toLongLong());
}

void ProjectsPage::_on_status_clicked(int row)
{
    const ProjectsTableModel::Line* line = model->line(row);
    if (!line || line->group)
        return;
    const QString next = line->work_status == kCompleted ? kInProgress : kCompleted;
    try {
        repo.set_project_work_status(line->project_id, next);
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Помилка"),
                             MessageBox::with_error(QStringLiteral("Не вдалося змінити статус проєкту."), error_text(e)));
    }
    refresh();
    _refresh_related_pages();
}

void ProjectsPage::_open_project(qint64 project_id)
{
    _show_project(project_id);
}

QWidget* ProjectsPage::_show_project(qint64 project_id)
{
    if (!open_right_panel)
        return nullptr;
    QPointer<QWidget> shown;
    // The project is read only once the shown panel has written what it
    // holds: reopening the project just edited shows the edit.
    open_right_panel([this, project_id, &shown](QWidget* parent) -> PanelSpec {
        const std::optional<Row> project = repo.get_project(project_id);
        if (!project) {
            MessageBox::warning(this, QStringLiteral("Помилка"), QStringLiteral("Проєкт не знайдено."));
            refresh();
            return {};
        }
        PanelSpec built = _project_panel(*project, parent);
        shown = built.widget;
        return built;
    });
    return shown;
}

PanelSpec ProjectsPage::_project_panel(const Row& project, QWidget* parent)
{
    auto* panel = new ProjectDetail(
        repo, project, [this](const Row& saved) { _on_project_saved(saved); },
        [this](qint64 project_id) { _on_project_deleted(project_id); }, parent);
    return {panel, project.is_null(QStringLiteral("title")) ? QString("") : project.text(QStringLiteral("title"))};
}

void ProjectsPage::_create_project()
{
    if (!open_right_panel)
        return;
    QPointer<QLineEdit> title;
    // Built after the shown panel is flushed: a project typed a moment ago
    // has taken its number, and the new panel shows the next one.
    open_right_panel([this, &title](QWidget* parent) -> PanelSpec {
        auto* panel = new ProjectDetail(
            repo, std::nullopt, [this](const Row& saved) { _on_project_saved(saved); },
            [this](qint64 project_id) { _on_project_deleted(project_id); }, parent);
        title = panel->title_edit;
        return {panel, QString("")};
    });
    // The new project's title is typed at once, without a click into the field.
    if (title && title->isVisible())
        title->setFocus(Qt::OtherFocusReason);
}

void ProjectsPage::_on_project_saved(const Row& project)
{
    // The list stays where the user is working: the saved project is
    // selected and kept in view.
    _refresh(Scroll::KeepPosition);
    const QVariant id = project.value(QStringLiteral("id"));
    if (!id.isNull())
        _select_project(id.toLongLong());
    _refresh_related_pages();
}

void ProjectsPage::_on_project_deleted(qint64 project_id)
{
    Q_UNUSED(project_id);
    _refresh(Scroll::KeepPosition);
    _refresh_related_pages();
    if (open_right_panel)
        open_right_panel([](QWidget* parent) { return PanelSpec{new QWidget(parent), QString()}; });
}

void ProjectsPage::_refresh_related_pages()
{
    StudioEvents::announce_projects_changed(this);
}

// ------------------------------------------------------------ keys

bool ProjectsPage::focus_search()
{
    search->setFocus(Qt::ShortcutFocusReason);
    search->selectAll();
    return true;
}

bool ProjectsPage::new_record()
{
    _create_project();
    return true;
}

std::optional<qint64> ProjectsPage::_current_project_id() const
{
    QModelIndex index = table->currentIndex();
    if (!index.isValid() && table->selectionModel() && !table->selectionModel()->selectedRows().isEmpty())
        index = table->selectionModel()->selectedRows().first();
    const ProjectsTableModel::Line* line = index.isValid() ? model->line(index.row()) : nullptr;
    if (!line || line->group)
        return std::nullopt;
    return line->project_id;
}

void ProjectsPage::open_selected(QAbstractItemView*)
{
    if (const auto id = _current_project_id())
        _open_project(*id);
}

void ProjectsPage::delete_selected(QAbstractItemView*)
{
    const auto id = _current_project_id();
    if (!id)
        return;
    const int row = table->currentIndex().row();
    // The project's own panel asks, as its delete button does: the user sees
    // what the question is about, and a "no" leaves it open.
    auto* panel = qobject_cast<ProjectDetail*>(_show_project(*id));
    if (!panel)
        return;
    panel->delete_record();
    return_to_list(table, row);
}

void ProjectsPage::refresh_page()
{
    sorter->reset();
    refresh();
}

QList<QAbstractItemView*> ProjectsPage::key_lists() const
{
    return {table};
}

ExportTable ProjectsPage::export_table()
{
    if (_fill)
        finish_fill();
    using Kind = ExportColumn::Kind;
    ExportTable table;
    table.name = QStringLiteral("Проєкти");
    table.columns = {{QStringLiteral("Група")},
                     {QStringLiteral("№"), Kind::Integer},
                     {QStringLiteral("Дата"), Kind::Date},
                     {QStringLiteral("Проєкт")},
                     {QStringLiteral("Замовник")},
                     {QStringLiteral("Сума"), Kind::Money},
                     {QStringLiteral("Валюта")}};
    table.currency_column = 6;
    QString group_titles[PROJECT_GROUP_COUNT];
    for (int g = 0; g < PROJECT_GROUP_COUNT; ++g)
        group_titles[g] = project_group_title(ProjectGroup(g));
    table.rows.reserve(qsizetype(_shown.size()));
    for (const auto& [group, entry] : _shown) {
        const ProjectsTableModel::Line& line = entry->line;
        table.rows.append({group_titles[group], export_cell::number_or_text(line.texts[COL_NUM]),
                           export_cell::date(line.texts[COL_DATE]), line.texts[COL_TITLE], line.texts[COL_CLIENT],
                           export_cell::money(entry->amount), entry->currency});
    }
    return table;
}
