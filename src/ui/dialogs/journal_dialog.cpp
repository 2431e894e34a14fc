/*
 * Shows the change journal with a search box and a period filter, and undoes an action picked in
 * the list. Each filter change ends in refresh(), which turns the present state of the controls
 * into a JournalQuery and hands it to the list. Typing gets there through a single-shot timer, so
 * that a query does not run for each key, while the period and the two dates read at once. An undo
 * goes to the callback given by the caller, or to undo_with_messages when that is empty, and the
 * list is read again after a success.
 */
#include "ui/dialogs/journal_dialog.h"

#include "core/store/journal.h"
#include "core/store/repository.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/journal_list.h"
#include "ui/widgets/journal_undo.h"

#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// These values are the row numbers of period_combo, so they must keep the order in which the
// constructor adds its texts; refresh() switches on them.
enum Period { ALL = 0, TODAY, WEEK, MONTH, YEAR, CHOSEN };

} // namespace

JournalDialog::JournalDialog(Repo& repo, UndoFn undo, QWidget* parent)
    : QDialog(parent), repo_(repo), undo_(std::move(undo))
{
    setObjectName(QStringLiteral("JournalDialog"));
    setWindowTitle(QStringLiteral("Журнал змін"));
    resize(920, 620);
    auto* layout = new QVBoxLayout(this);

    auto* filters = new QHBoxLayout();
    search_edit = new QLineEdit(this);
    search_edit->setObjectName(QStringLiteral("JournalSearch"));
    search_edit->setPlaceholderText(QStringLiteral("Пошук за назвою, ім'ям або номером…"));
    search_edit->setClearButtonEnabled(true);
    filters->addWidget(search_edit, 1);
    auto* period_label = new QLabel(QStringLiteral("Період:"), this);
    filters->addWidget(period_label);
    period_combo = new QComboBox(this);
    period_combo->setObjectName(QStringLiteral("JournalPeriod"));
    period_combo->addItems({QStringLiteral("Увесь час"), QStringLiteral("Сьогодні"), QStringLiteral("Останні 7 днів"),
                            QStringLiteral("Останні 30 днів"), QStringLiteral("Цей рік"),
                            QStringLiteral("Вибрані дати")});
    filters->addWidget(period_combo);
    dates_label_ = new QLabel(QStringLiteral("з"), this);
    filters->addWidget(dates_label_);
    from_edit = new DateField(this);
    from_edit->setObjectName(QStringLiteral("JournalFrom"));
    filters->addWidget(from_edit);
    auto* to_label = new QLabel(QStringLiteral("по"), this);
    filters->addWidget(to_label);
    to_edit = new DateField(this);
    to_edit->setObjectName(QStringLiteral("JournalTo"));
    filters->addWidget(to_edit);
    for (QWidget* w : {static_cast<QWidget*>(dates_label_), static_cast<QWidget*>(from_edit),
                       static_cast<QWidget*>(to_label), static_cast<QWidget*>(to_edit)})
        w->setVisible(false);
    // Connected after the items are added: filling the combo already changes its index, and
    // _period_changed would then run while list and search_timer_ are still null.
    connect(period_combo, &QComboBox::currentIndexChanged, this, [this, to_label] {
        const bool chosen = period_combo->currentIndex() == CHOSEN;
        for (QWidget* w : {static_cast<QWidget*>(dates_label_), static_cast<QWidget*>(from_edit),
                           static_cast<QWidget*>(to_label), static_cast<QWidget*>(to_edit)})
            w->setVisible(chosen);
        _period_changed();
    });
    layout->addLayout(filters);

    list = new JournalList(this);
    list->set_more_text(QStringLiteral("Показано найновіші %1 дій; давніші знайдете пошуком або за періодом."));
    layout->addWidget(list, 1);
    connect(list, &JournalList::undo_clicked, this, &JournalDialog::_undo);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("Закрити"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("JournalClose"));
    // Without this, Enter pressed in the search field could press the button and close the dialog.
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    search_timer_ = new QTimer(this);
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(250);
    connect(search_timer_, &QTimer::timeout, this, &JournalDialog::refresh);
    // Each keystroke starts the 250 ms anew, so the query runs once the user pauses.
    connect(search_edit, &QLineEdit::textChanged, search_timer_, qOverload<>(&QTimer::start));
    connect(from_edit, &QDateEdit::dateChanged, this, &JournalDialog::_period_changed);
    connect(to_edit, &QDateEdit::dateChanged, this, &JournalDialog::_period_changed);

    refresh();
}

void JournalDialog::_period_changed()
{
    search_timer_->stop();
    refresh();
}

void JournalDialog::refresh()
{
    // This read takes the search text as it stands now, so a timeout still pending would only
    // repeat the same query.
    search_timer_->stop();
    JournalQuery query{.search = search_edit->text().trimmed()};
    const QDate today = QDate::currentDate();
    const QString iso = DateField::ISO_FORMAT;
    switch (period_combo->currentIndex()) {
    case TODAY:
        query.from_date = today.toString(iso);
        break;
    case WEEK:
        // Today counts as one of the days, hence 6 and not 7: on 10 March the week starts on 4
        // March. The 30 days below go back 29 for the same reason.
        query.from_date = today.addDays(-6).toString(iso);
        break;
    case MONTH:
        query.from_date = today.addDays(-29).toString(iso);
        break;
    case YEAR:
        query.from_date = QDate(today.year(), 1, 1).toString(iso);
        break;
    case CHOSEN:
        // The two fields may be filled in either order: from 20 May to 10 May is read as 10 to 20
        // May.
        query.from_date = std::min(from_edit->date(), to_edit->date()).toString(iso);
        query.to_date = std::max(from_edit->date(), to_edit->date()).toString(iso);
        break;
    default:
        break;
    }
    list->show_query(repo_.conn, query, LIMIT);
}

// A refused or failed undo leaves the list as it is, with its scroll position and contents
// untouched by a new read.
void JournalDialog::_undo(qint64 action_id)
{
    const bool done = undo_ ? undo_(action_id) : undo_with_messages(this, repo_.conn, action_id).has_value();
    if (done)
        refresh();
}
