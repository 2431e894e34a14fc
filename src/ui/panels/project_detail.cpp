/*
 * Shows one project as a form, fills it from the repository and writes edits back after a quiet
 * pause or on request. Field signals lead to _on_change, which marks the form dirty and restarts a
 * single-shot timer; the timer, flush_pending, save_changes and the folder button all go through
 * _save. An empty _project means the project is not stored yet: _save then creates it, and
 * otherwise updates it, reading the row back afterwards. _loading keeps programmatic filling from
 * counting as edits, saving_ refuses a nested save, and deleted_ blocks saves once the project is
 * gone.
 */
#include "ui/panels/project_detail.h"

#include "core/errors.h"
#include "core/money/cents.h"
#include "core/paths.h"
#include "core/project_folders.h"
#include "core/store/repository.h"
#include "ui/action_buttons.h"
#include "ui/compact.h"
#include "ui/currency_widgets.h"
#include "ui/desktop_seam.h"
#include "ui/message_box.h"
#include "ui/panels/actor_row.h"
#include "ui/panels/project_delete_dialog.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/history_tab.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Fallback wherever a project has no currency: a new form, a blank stored value, or a combo
// without a usable code.
const QString kUah = QStringLiteral("UAH");
// Given only to a project at its creation; later saves do not send a work status.
const QString kInProgress = QStringLiteral("IN_PROGRESS");

// Sets a flag for the life of the object and puts back its old value.
class FlagGuard {
public:
    // Remembering the old value instead of clearing to false lets guards nest: an inner one ends
    // without switching off the outer one. The destructor also runs on early returns and
    // exceptions, which _save relies on.
    explicit FlagGuard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = old_; }

private:
    // Held by reference, so the flag has to outlive the guard; here the flags are members and the
    // guards are locals of member functions.
    bool& flag_;
    bool old_;
};

// The item data wins over the visible text, because the text is a label that may hold more than
// the code. A combo with neither gives UAH, so the result is not empty.
QString code_of(const QComboBox* combo)
{
    QString code = combo->currentData().toString().trimmed();
    if (code.isEmpty())
        code = combo->currentText().trimmed();
    return code.isEmpty() ? kUah : code;
}

} // namespace

ProjectDetail::ProjectDetail(Repo& repo_, std::optional<Row> project, SavedFn on_saved, DeletedFn on_deleted,
                             QWidget* parent, bool autosave_enabled, bool show_delete)
    : QWidget(parent),
      repo(repo_),
      _project(std::move(project)),
      _autosave_enabled(autosave_enabled),
      _show_delete(show_delete),
      on_saved_(std::move(on_saved)),
      on_deleted_(std::move(on_deleted))
{
    setObjectName(QStringLiteral("ProjectDetail"));
    _autosave_timer = new QTimer(this);
    // Single shot with a restart on each edit means that a run of typing ends in one save, counted
    // from the last keystroke and not from the first.
    _autosave_timer->setSingleShot(true);
    _autosave_timer->setInterval(AUTOSAVE_MS);
    connect(_autosave_timer, &QTimer::timeout, this, &ProjectDetail::_on_autosave_timeout);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The form, and the project's changes from the journal beside it.
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("ProjectTabs"));
    outer->addWidget(tabs);
    auto* scroll = new QScrollArea(tabs);
    scroll->setObjectName(QStringLiteral("ProjectScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Transparent: the panel shows the right panel's own background.
    scroll->viewport()->setAutoFillBackground(false);
    tabs->addTab(scroll, QStringLiteral("Проєкт"));
    // The id is looked up each time the tab asks, not captured now. A form opened for a new
    // project therefore has no history at first and gains it once the first save fills _project.
    history_tab = new HistoryTab(
        repo, HistoryOwner::Project,
        [this]() -> std::optional<qint64> {
            if (!_project)
                return std::nullopt;
            return _project->integer(QStringLiteral("id"));
        },
        tabs);
    tabs->addTab(history_tab, QStringLiteral("Історія"));

    // Every widget is made under its final parent: moving a styled subtree
    // to another parent restyles all of it.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("ProjectContent"));
    // setWidget gives the content its final parent, so it has to come before the children are
    // added.
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // the scroll area turned it on
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(_build_form(content));

    btn_delete = new QPushButton(content);
    btn_delete->setObjectName(QStringLiteral("DeleteProjectButton"));
    set_action_button(btn_delete, QStringLiteral("✕"), QStringLiteral("Видалити проєкт"), 28, 22);
    connect(btn_delete, &QPushButton::clicked, this, &ProjectDetail::_delete);
    auto* delete_row = new QHBoxLayout();
    delete_row->addStretch(1);
    delete_row->addWidget(btn_delete);
    layout->addLayout(delete_row);

    auto* hint = new QLabel(QStringLiteral("Підказка: кількість підрядників у проєкті необмежена. Гонорари "
                                           "підрядників не впливають на вартість проєкту для замовника."),
                            content);
    hint->setObjectName(QStringLiteral("ProjectHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch(1);

    // Comes last because loading touches nearly everything built above: the combos, the actor
    // frame, the folder button and the delete button.
    _load();
}

ProjectDetail::~ProjectDetail() = default;

// A project without a stored row has no id to report, and a deleted one must not be reported as
// still shown.
std::optional<PanelRecord> ProjectDetail::shown_record() const
{
    if (!_project || deleted_)
        return std::nullopt;
    return PanelRecord{PanelRecord::Project, _project->integer(QStringLiteral("id"))};
}

QLabel* ProjectDetail::_form_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text + QLatin1Char(':'), parent);
    label->setMinimumWidth(130);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("font-weight: 700; color: #1F2937;"));
    return label;
}

QWidget* ProjectDetail::_build_form(QWidget* parent)
{
    auto* form = new QFrame(parent);
    form->setObjectName(QStringLiteral("ProjectForm"));
    // Its look (borders, drop-down arrows, lists) comes from the application
    // style sheet by the name "ProjectForm": a style sheet of its own would
    // make every field of the panel slower to build.
    // Every row's field starts at one edge, those of rows added later too.
    keep_layout_as_built(form);
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);

    // One width range for the single fields keeps them in line; the layouts for the number and
    // amount rows end in a stretch instead.
    auto sized = [](QWidget* w) {
        w->setMinimumWidth(170);
        w->setMaximumWidth(220);
        return w;
    };

    // Number and the folder button.
    number_label = new QLabel(form);
    number_label->setObjectName(QStringLiteral("ProjectNumber"));
    btn_folder = new QPushButton(form);
    btn_folder->setObjectName(QStringLiteral("ProjectFolderButton"));
    connect(btn_folder, &QPushButton::clicked, this, &ProjectDetail::_on_folder_clicked);
    auto* number_row = new QHBoxLayout();
    number_row->setContentsMargins(0, 0, 0, 0);
    number_row->setSpacing(8);
    number_row->addWidget(number_label);
    number_row->addWidget(btn_folder);
    number_row->addStretch(1);

    date_edit = new DateField(form);
    date_edit->setObjectName(QStringLiteral("ProjectDate"));
    sized(date_edit);

    title_edit = new QLineEdit(form);
    title_edit->setObjectName(QStringLiteral("ProjectTitle"));
    sized(title_edit);

    client_combo = new SearchableComboBox(form);
    client_combo->setObjectName(QStringLiteral("ClientCombo"));
    client_combo->set_placeholder(QStringLiteral("Пошук замовника..."));
    sized(client_combo);

    amount_edit = new AmountField(form);
    amount_edit->setObjectName(QStringLiteral("ProjectAmount"));
    sized(amount_edit);
    currency_combo = new QComboBox(form);
    currency_combo->setObjectName(QStringLiteral("ProjectCurrency"));
    sized(currency_combo);
    auto* amount_row = new QHBoxLayout();
    amount_row->setContentsMargins(0, 0, 0, 0);
    amount_row->setSpacing(8);
    amount_row->addWidget(amount_edit);
    amount_row->addWidget(currency_combo);
    amount_row->addStretch(1);

    // Actor rows are created with this frame as their parent, both at load and when a row is added
    // while editing.
    actors_frame_ = new QFrame(form);
    QFrame* actors = actors_frame_;
    actors->setObjectName(QStringLiteral("ActorRows"));
    keep_layout_as_built(actors);
    actor_rows_layout_ = new QVBoxLayout(actors);
    actor_rows_layout_->setContentsMargins(0, 0, 0, 0);
    actor_rows_layout_->setSpacing(4);

    int row = 0;
    grid->addWidget(_form_label(QStringLiteral("Номер"), form), row, 0);
    grid->addLayout(number_row, row++, 1);
    grid->addWidget(_form_label(QStringLiteral("Дата"), form), row, 0);
    grid->addWidget(date_edit, row++, 1, Qt::AlignLeft);
    grid->addWidget(_form_label(QStringLiteral("Назва"), form), row, 0);
    grid->addWidget(title_edit, row++, 1, Qt::AlignLeft);
    grid->addWidget(_form_label(QStringLiteral("Замовник"), form), row, 0);
    grid->addWidget(client_combo, row++, 1, Qt::AlignLeft);
    grid->addWidget(_form_label(QStringLiteral("Вартість"), form), row, 0);
    grid->addLayout(amount_row, row++, 1);
    QLabel* actors_label = _form_label(QStringLiteral("Підрядники"), form);
    actors_label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(actors_label, row, 0);
    grid->addWidget(actors, row++, 1);

    // These signals also fire when code sets a value, which is why _on_change checks _loading.
    // Actor rows are not connected here; they report through the callback handed to them in
    // _add_actor_row.
    connect(title_edit, &QLineEdit::textChanged, this, &ProjectDetail::_on_change);
    connect(client_combo, &QComboBox::currentIndexChanged, this, &ProjectDetail::_on_change);
    connect(date_edit, &QDateEdit::dateChanged, this, &ProjectDetail::_on_change);
    connect(amount_edit, &QDoubleSpinBox::valueChanged, this, &ProjectDetail::_on_change);
    connect(currency_combo, &QComboBox::currentIndexChanged, this, &ProjectDetail::_on_change);
    return form;
}

// ------------------------------------------------------------ loading

Rows ProjectDetail::_currencies_for(const QString& code)
{
    // The code is normalised before it becomes the cache key, so " usd " and "USD" share one
    // query. An empty code, as for a blank actor row, has an entry of its own and asks for no
    // additional currency.
    const QString key = code.trimmed().toUpper();
    auto it = currency_cache_.constFind(key);
    if (it != currency_cache_.constEnd())
        return it.value();
    const Rows rows = repo.get_selectable_currencies(key.isEmpty() ? QStringList() : QStringList{key});
    currency_cache_.insert(key, rows);
    return rows;
}

// Clearing and refilling moves the current index and so emits change signals; the callers run
// inside _load, where _loading hides them.
void ProjectDetail::_fill_currency_combo(const QString& code)
{
    currency_combo->clear();
    for (const Row& cur : _currencies_for(code))
        currency_combo->addItem(currency_look::_currency_label_for_combo(cur), cur.text(QStringLiteral("code")));
    int index = currency_combo->findData(code);
    // A code the repository did not list is added as an item of its own, or the combo would fall
    // back to its first entry and the next save would change the project's currency. With three
    // listed currencies and an unlisted code, findData gives -1, the new item lands at index 3 and
    // is selected. A missing UAH is not added and the first entry is taken.
    if (index < 0 && code != kUah) {
        currency_combo->addItem(currency_look::_currency_label_for_combo(code), code);
        index = currency_combo->count() - 1;
    }
    currency_combo->setCurrentIndex(index >= 0 ? index : 0);
}

void ProjectDetail::_remove_actor_rows()
{
    for (ui::ActorRow* row : std::as_const(_actor_rows)) {
        // deleteLater keeps the row alive until the event loop runs again, so a signal it is still
        // handling can finish. The list is cleared at once, so nothing reaches the row through it
        // in the meantime.
        actor_rows_layout_->removeWidget(row);
        row->deleteLater();
    }
    _actor_rows.clear();
}

void ProjectDetail::_load()
{
    // Covers the whole load, including an exception from the repository, after which edits must
    // count again.
    FlagGuard loading(_loading);
    // The cache lives from one load to the next; clearing it here lets a reload pick up currencies
    // changed since.
    currency_cache_.clear();

    // Clients: by company, else display name, else the id; found also by the
    // contact person and the display name.
    QVector<SearchItem> clients;
    const Rows client_rows = repo.list_client_choices();
    clients.reserve(client_rows.size());
    for (const Row& c : client_rows) {
        const QString company = c.text(QStringLiteral("company_name")).trimmed();
        const QString display = c.text(QStringLiteral("display_name")).trimmed();
        const qint64 id = c.integer(QStringLiteral("id"));
        QString label = !company.isEmpty() ? company : display;
        // A client with neither name stays selectable: id 17 is listed as "ID 17".
        if (label.isEmpty())
            label = QStringLiteral("ID %1").arg(id);
        const QString extra = label + QLatin1Char(' ') + c.text(QStringLiteral("responsible_person_name")) +
                              QLatin1Char(' ') + c.text(QStringLiteral("display_name"));
        clients.append(SearchableComboBox::make_item(label, id, extra));
    }
    client_combo->set_search_items(clients);

    // One list of actors for every row.
    _all_actors = repo.list_voice_actor_choices();
    // Built once per load and handed to each actor row, so adding a row needs no further query for
    // actors.
    actor_items_.clear();
    actor_items_.reserve(_all_actors.size());
    for (const Row& a : std::as_const(_all_actors)) {
        const qint64 id = a.integer(QStringLiteral("id"));
        QString label = a.text(QStringLiteral("display_name"));
        if (label.trimmed().isEmpty())
            label = QStringLiteral("ID %1").arg(id);
        actor_items_.append(SearchableComboBox::make_item(label, id, label));
    }

    // Rows of an earlier load have to go before new ones are appended, or the actors would be
    // listed twice and saved twice.
    _remove_actor_rows();

    if (!_project) {
        // Only a preview of the number: nothing is stored yet, and _save replaces the text with
        // the number of the stored row.
        number_label->setText(QString::number(repo.get_next_project_number()));
        date_edit->setDate(QDate::currentDate());
        title_edit->clear();
        // With no index selected currentData is null, which the saving paths read as "no client
        // chosen", so an untouched new form is not stored.
        client_combo->setCurrentIndex(-1);
        amount_edit->set_amount(0.0);
        _fill_currency_combo(kUah);
        _add_actor_row(nullptr);
    } else {
        const Row& p = *_project;
        const QString number = p.text(QStringLiteral("project_number")).trimmed();
        number_label->setText(number.isEmpty() ? QStringLiteral("—") : number);
        date_edit->set_iso_text(p.text(QStringLiteral("created_date")));
        title_edit->setText(p.text(QStringLiteral("title")));
        title_edit->setCursorPosition(0); // a long title shows its beginning
        client_combo->setCurrentIndex(client_combo->index_of_data(p.value(QStringLiteral("client_id"))));
        client_combo->lineEdit()->setCursorPosition(0);
        amount_edit->set_amount(p.real(QStringLiteral("total_amount")));
        // Normalised before the lookup, since findData compares the code exactly: a stored "usd"
        // has to become "USD" to match its entry.
        QString currency = p.text(QStringLiteral("currency")).trimmed().toUpper();
        _fill_currency_combo(currency.isEmpty() ? kUah : currency);
        const QVariantList engagements = p.value(QStringLiteral("actor_rows")).toList();
        for (const QVariant& e : engagements) {
            const QVariantMap map = e.toMap();
            _add_actor_row(&map);
        }
        if (engagements.isEmpty())
            _add_actor_row(nullptr);
    }

    // Leaves a free row after the stored ones: two stored engagements with actors give three rows.
    // The blank row added above for an empty project already satisfies this.
    _ensure_trailing_blank_actor_row();
    _loading = false;
    // Judges by the title, the client and _project, so it has to follow the filling of all three.
    _update_project_folder_button();
    btn_delete->setVisible(_project.has_value() && _show_delete);
    // Filling the fields is not an edit; a freshly loaded form has nothing to save.
    _dirty = false;
}

// A null engagement makes a blank row. Rows are appended to the layout and to _actor_rows
// together, so the order in the list is the order on screen and "last" means the bottom row.
ui::ActorRow* ProjectDetail::_add_actor_row(const QVariantMap* engagement)
{
    // The fee's own currency goes into the query, so the row's list is asked for it even when it
    // is not among the usual choices.
    const QString code = engagement ? engagement->value(QStringLiteral("fee_currency")).toString() : QString();
    auto* row = new ui::ActorRow(actor_items_, _currencies_for(code), [this] { _on_change(); }, actors_frame_);
    row->setObjectName(QStringLiteral("ActorRow%1").arg(_actor_rows.size()));
    // The row asks this check whether its paid mark is covered; the answer depends on the other
    // rows of the form, which a single row does not know.
    row->set_paid_check([this](const ui::ActorRow& r) { return _paid_mark_covered(r); });
    if (engagement) {
        // set_data may report changes through the callback, which must not mark the form dirty.
        // The old value is put back instead of false, because during _load the flag has to stay
        // set for the fields still to come.
        const bool was_loading = _loading;
        _loading = true;
        row->set_data(*engagement);
        _loading = was_loading;
    }
    actor_rows_layout_->addWidget(row);
    _actor_rows.append(row);
    // The delete button stands under the rows, made before them: Tab reaches
    // it after the last row, as it reads.
    if (btn_delete)
        QWidget::setTabOrder(row->currency_combo, btn_delete);
    return row;
}

bool ProjectDetail::_paid_mark_covered(const ui::ActorRow& row)
{
    // Decides for one actor in one currency; amounts in other currencies are neither added nor
    // converted. The wanted values come from the row as it stands in the form, saved or not.
    const QVariantMap wanted = row.data();
    const qint64 actor = wanted.value(QStringLiteral("voice_actor_id")).toLongLong();
    const QString currency = wanted.value(QStringLiteral("fee_currency")).toString();
    auto same = [&](const QVariantMap& e) {
        return e.value(QStringLiteral("voice_actor_id")).toLongLong() == actor
            && e.value(QStringLiteral("fee_currency")).toString().trimmed().toUpper() == currency;
    };
    try {
        // The actor's free balance once this project is saved: the balance
        // the store holds, plus what the stored project pays the actor now
        // (a save gives that back first), less the marks the other rows of
        // the form keep for the actor.
        qint64 free = money::to_cents(repo.get_voice_actor_balance_map(actor).value(currency));
        if (_project) {
            // Read afresh from the store instead of from _project, so the amount given back
            // belongs to the same state as the balance above.
            if (const std::optional<Row> stored = repo.get_project(_project->integer(QStringLiteral("id")))) {
                for (const QVariant& v : stored->value(QStringLiteral("actor_rows")).toList()) {
                    const QVariantMap e = v.toMap();
                    // Only engagements marked as paid have taken money from the balance, so unpaid
                    // ones give nothing back.
                    if (same(e) && e.value(QStringLiteral("paid_to_actor")).toDouble() > 0)
                        free = money::add_cents(free, money::to_cents(e.value(QStringLiteral("fee")).toDouble()));
                }
            }
        }
        for (const ui::ActorRow* other : std::as_const(_actor_rows)) {
            // The row being asked about is skipped by address, since its fee is the amount
            // compared at the end; subtracting it here would count it twice.
            if (other == &row || !other->paid_to_actor())
                continue;
            const QVariantMap e = other->data();
            if (same(e))
                free = money::sub_cents(free, money::to_cents(e.value(QStringLiteral("fee")).toDouble()));
        }
        return free >= money::to_cents(wanted.value(QStringLiteral("fee")).toDouble());
    } catch (const std::exception&) {
        return false; // an unreadable balance keeps the mark off
    }
}

void ProjectDetail::_ensure_trailing_blank_actor_row()
{
    // Choosing an actor in the bottom row opens the next one. Blank rows higher up are left alone,
    // and _save passes over them.
    if (_actor_rows.isEmpty() || _actor_rows.last()->has_actor())
        _add_actor_row(nullptr);
}

// ------------------------------------------------------------ changes

void ProjectDetail::_on_change()
{
    if (_loading)
        return;
    // Adding the row creates widgets in the middle of a change, but a blank row is not given any
    // data, so it does not lead back here through set_data.
    _ensure_trailing_blank_actor_row();
    _update_project_folder_button();
    _mark_dirty();
}

void ProjectDetail::_mark_dirty()
{
    if (_loading || deleted_)
        return;
    // Set even when autosave is off, because the folder button looks at it to decide whether to
    // save first.
    _dirty = true;
    if (_autosave_enabled)
        _autosave_timer->start();
}

void ProjectDetail::_on_autosave_timeout()
{
    if (_loading || !_dirty || deleted_)
        return;
    // An unfinished form is left alone without a message while the user is still typing. It stays
    // dirty, and the next change starts the timer again.
    if (title_edit->text().trimmed().isEmpty() || client_combo->currentData().isNull())
        return;
    _save(false);
}

void ProjectDetail::flush_pending()
{
    // Saves now what the timer would have saved later. With autosave off it does nothing, so such
    // a form is stored through save_changes or the folder button.
    if (!_autosave_enabled || !_dirty || _loading || deleted_)
        return;
    _autosave_timer->stop();
    if (title_edit->text().trimmed().isEmpty() || client_combo->currentData().isNull())
        return;
    _save(false);
}

bool ProjectDetail::save_changes()
{
    // Stopped first so that the timer does not save the same edits a second time. Unlike the
    // silent paths, this one saves even a form that is not dirty and tells the user what is
    // missing.
    _autosave_timer->stop();
    return _save(true);
}

// ------------------------------------------------------------ saving

bool ProjectDetail::_save(bool with_messages)
{
    // on_saved_ runs while saving_ is set, so a save started from that callback is refused instead
    // of running inside this one.
    if (saving_ || deleted_)
        return false;
    FlagGuard saving(saving_);

    const QString title = title_edit->text().trimmed();
    const QVariant client = client_combo->currentData();
    if (title.isEmpty()) {
        if (with_messages)
            MessageBox::warning(this, QStringLiteral("Помилка"), QStringLiteral("Вкажіть назву проєкту."));
        return false;
    }
    if (client.isNull()) {
        if (with_messages)
            MessageBox::warning(this, QStringLiteral("Помилка"), QStringLiteral("Оберіть замовника."));
        return false;
    }

    const double amount = amount_edit->amount();
    const QString currency = code_of(currency_combo);
    const QString created_date = date_edit->iso_text();
    QVector<ActorRow> engagements;
    for (const ui::ActorRow* row : std::as_const(_actor_rows)) {
        // Rows without an actor are the free ones kept for typing; they are not engagements and
        // are not stored.
        if (!row->has_actor())
            continue;
        const QVariantMap d = row->data();
        ActorRow e;
        e.voice_actor_id = d.value(QStringLiteral("voice_actor_id")).toLongLong();
        e.voice_actor_name_snapshot = d.value(QStringLiteral("voice_actor_name_snapshot")).toString();
        e.fee = d.value(QStringLiteral("fee")).toDouble();
        e.fee_currency = d.value(QStringLiteral("fee_currency")).toString();
        e.paid_to_actor = d.value(QStringLiteral("paid_to_actor")).toDouble();
        engagements.append(e);
    }

    try {
        if (!_project) {
            NewProject args;
            args.client_id = client.toLongLong();
            args.title = title;
            args.created_date = created_date;
            args.work_status = kInProgress;
            args.client_paid = 0;
            args.currency = currency;
            args.total_amount = amount;
            args.actor_rows = engagements;
            const qint64 id = repo.create_project(args);
            // The row is read back because the form needs what the repository filled in, such as
            // the id and the project number. A row that cannot be found takes the same path as a
            // failed save.
            std::optional<Row> stored = repo.get_project(id);
            if (!stored)
                throw KelvoError(QStringLiteral("Project not found: %1").arg(id), ErrorKind::NotFound);
            // From here on the form belongs to a stored project: the next save takes the update
            // branch, and deletion and the folder button become possible.
            _project = std::move(stored);
            btn_delete->setVisible(_show_delete);
            _after_stored(*_project);
            const QString number = _project->text(QStringLiteral("project_number")).trimmed();
            number_label->setText(number.isEmpty() ? QStringLiteral("—") : number);
        } else {
            const qint64 id = _project->integer(QStringLiteral("id"));
            // Work status and client payment are never edited here; they are
            // left as stored so that a change made meanwhile elsewhere (the
            // status button of the projects list) is not undone.
            QVariantMap fields{
                {QStringLiteral("title"), title},
                {QStringLiteral("client_id"), client.toLongLong()},
                {QStringLiteral("total_amount"), amount},
                {QStringLiteral("currency"), currency},
                {QStringLiteral("created_date"), created_date},
            };
            ProjectUpdate update;
            update.fields = fields;
            update.actor_rows = engagements;
            repo.update_project(id, update);
            // The fresh row replaces the old one only if it was found; otherwise the previous
            // _project stays, on_saved_ is not called, and the save still counts as done.
            if (std::optional<Row> stored = repo.get_project(id)) {
                _project = std::move(stored);
                _after_stored(*_project);
            }
        }
    } catch (const std::exception& e) {
        // The form stays dirty and is tried again after the next change; the
        // same refusal is told once, an explicit save always.
        const QString error = error_text(e);
        if (with_messages || error != reported_error_) {
            reported_error_ = error;
            MessageBox::warning(this, QStringLiteral("Помилка"),
                                MessageBox::with_error(QStringLiteral("Не вдалося зберегти проєкт."), error));
        }
        return false;
    }
    // Forgotten after a success, so the same refusal is told again if it comes back later.
    reported_error_.clear();
    // The button reads _project, which has just been replaced, and a first save is what makes
    // creating a folder possible.
    _update_project_folder_button();
    _dirty = false;
    return true;
}

void ProjectDetail::_after_stored(const Row& project)
{
    if (!on_saved_)
        return;
    // An exception from the callback is stopped here; in _save it would be reported as a failed
    // save although the project is already stored.
    try {
        on_saved_(project);
    } catch (const std::exception&) {
        // Refreshing the pages is a secondary step.
    }
}

// ------------------------------------------------------------ folder

bool ProjectDetail::_may_act_on_folder() const
{
    // The folder is named from the title and client in the form and its path is kept with the
    // stored project, so all three have to be there.
    return _project.has_value() && !title_edit->text().trimmed().isEmpty() && !client_combo->currentData().isNull();
}

void ProjectDetail::_update_project_folder_button()
{
    const bool may_act = _may_act_on_folder();
    const QString path = _project ? _project->text(QStringLiteral("project_folder_path")) : QString();
    // The icon follows the folder on disk, while the enabled state follows may_act alone. A
    // project whose folder exists but whose title has just been emptied shows the open icon on a
    // disabled button.
    if (!path.isEmpty() && QFileInfo::exists(path))
        set_action_button(btn_folder, QStringLiteral("📂"), QStringLiteral("Відкрити папку проєкту"), 28, 22);
    else if (may_act)
        set_action_button(btn_folder, QStringLiteral("📁"), QStringLiteral("Створити папку проєкту"), 28, 22);
    else
        set_action_button(btn_folder, QStringLiteral("📁"), QStringLiteral("Папку проєкту неможливо створити"), 28, 22);
    btn_folder->setEnabled(may_act);
}

void ProjectDetail::_on_folder_clicked()
{
    if (!_may_act_on_folder())
        return;
    // Pending edits go first, so the stored title, client and date are brought up to those the
    // folder is made from.
    if (_dirty) {
        _autosave_timer->stop();
        _save(false);
    }
    if (!_project)
        return;
    // Read after the save above, which may have replaced _project with a newer row.
    const qint64 id = _project->integer(QStringLiteral("id"));
    const QString stored = _project->text(QStringLiteral("project_folder_path"));
    // A stored path whose folder has disappeared does not end here: it goes on to
    // ensure_project_folder as existing_path.
    if (!stored.isEmpty() && QFileInfo::exists(stored)) {
        Desktop::open_or_tell(this, stored);
        return;
    }
    QString path;
    try {
        path = project_folders::ensure_project_folder({
            .project_title = title_edit->text().trimmed(),
            .company_name = client_combo->currentText().trimmed(),
            .created_date = date_edit->iso_text(),
            .existing_path = stored,
        });
        // The path is recorded only once ensure_project_folder has returned, and the row is read
        // again so that the button and the next click see it.
        repo.set_project_folder_path(id, path);
        if (std::optional<Row> fresh = repo.get_project(id))
            _project = std::move(fresh);
    } catch (const std::exception&) {
        // A folder that cannot be made leaves the stored path as it was.
        _update_project_folder_button();
        return;
    }
    _update_project_folder_button();
    Desktop::open_or_tell(this, path);
}

// ------------------------------------------------------------ deletion

void ProjectDetail::_delete()
{
    if (!_project)
        return;
    const ProjectDeleteDialog::Choice choice = ProjectDeleteDialog::ask(this);
    if (choice == ProjectDeleteDialog::Choice::Cancel)
        return;
    const qint64 id = _project->integer(QStringLiteral("id"));
    QString path;
    try {
        // Asked for before the deletion, since the path belongs to the row about to go.
        path = repo.get_project_folder_path(id);
        // The stored project goes before its files: if the repository refuses, the method returns
        // with the folder untouched.
        repo.delete_project(id);
    } catch (const std::exception& e) {
        MessageBox::warning(this, QStringLiteral("Помилка"),
                            MessageBox::with_error(QStringLiteral("Не вдалося видалити проєкт."), error_text(e)));
        return;
    }
    // Nothing of the deleted project may be written again.
    deleted_ = true;
    _dirty = false;
    _autosave_timer->stop();
    // With KeepFiles the folder stays on disk and only the project is removed.
    if (choice == ProjectDeleteDialog::Choice::WithFolder)
        project_folders::remove_project_folder(path);
    // Cleared before the callback, so shown_record and the history tab no longer offer the deleted
    // id; the callback gets the copy taken earlier.
    _project.reset();
    if (on_deleted_)
        on_deleted_(id);
}
