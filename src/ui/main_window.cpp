#include "ui/main_window.h"

#include "core/errors.h"
#include "ui/compact.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/journal_dialog.h"
#include "ui/dialogs/studio_settings_dialog.h"
#include "ui/message_box.h"
#include "ui/page_keys.h"
#include "ui/restart.h"
#include "ui/styles.h"
#include "ui/studio_events.h"
#include "ui/studio_search_box.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/debts_page.h"
#include "ui/pages/projects_page.h"
#include "ui/panel_host.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/journal_undo.h"
#include "core/store/journal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Gives null both for no widget and for a widget that does not implement the protocol. Callers
// treat either case as a panel with no objection to closing and nothing to save.
RightPanelProtocol* protocol_of(QWidget* w)
{
    return w ? dynamic_cast<RightPanelProtocol*>(w) : nullptr;
}
} // namespace

MainWindow::MainWindow(ConnectionPtr conn_, DataPaths paths_, QWidget* parent)
    : QMainWindow(parent), conn(std::move(conn_)), paths(std::move(paths_))
{
    repo = std::make_unique<Repo>(*conn);
    // The journal keeps what the settings say (all by default); older
    // actions go at each start.
    try {
        trim_journal(*conn, repo->get_app_setting(JOURNAL_KEEP_DAYS_KEY).toInt());
    } catch (const std::exception&) {
        // Kept whole this time; the next start tries again.
    }
    setMinimumSize(1180, 720);
    backup_service = std::make_unique<BackupService>(conn, paths);
    backup_keeper = std::make_unique<BackupKeeper>(*backup_service, conn);
    events = new StudioEvents(this);
    connect(events, &StudioEvents::undo_requested, this, [this](qint64 id) { undo_journal_action(id); });

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(_build_header());
    outer->addWidget(_build_body(), 1);
    setCentralWidget(central);
    close_right_panel();
    _install_keys();

    apply_compact_ui(this);
    resize(1280, 760);

    connect(backup_keeper.get(), &BackupKeeper::status_changed, this, [this] { _refresh_backup_status(); });
    backup_keeper->reload_settings();
    backup_keeper->rescan();
    // "Сьогодні" becomes "вчора", and an old copy becomes a warning, without any archive.
    auto* status_clock = new QTimer(this);
    status_clock->setInterval(60 * 1000);
    connect(status_clock, &QTimer::timeout, this, [this] { _refresh_backup_status(); });
    status_clock->start();
    qApp->installEventFilter(this);

    // Ctrl+Z undoes the studio's last action. A text field keeps its own
    // Ctrl+Z for what is being typed in it.
    auto* undo = new QShortcut(QKeySequence::Undo, this);
    undo->setObjectName(QStringLiteral("UndoShortcut"));
    undo->setContext(Qt::WindowShortcut);
    connect(undo, &QShortcut::activated, this, [this] { undo_journal_action(); });
}

MainWindow::~MainWindow() = default;

QWidget* MainWindow::_build_header()
{
    auto* header = new QFrame(this);
    header->setObjectName("Header");
    header->setFixedHeight(44);
    auto* row = new QHBoxLayout(header);
    header_logo = new QLabel(header);
    header_logo->setFixedSize(28, 28);
    header_logo->setAlignment(Qt::AlignCenter);
    header_title = new QLabel(header);
    QFont title_font = header_title->font();
    title_font.setPointSize(10);
    title_font.setWeight(QFont::Bold);
    header_title->setFont(title_font);
    header_title->setStyleSheet("color: #374151;");
    row->addWidget(header_logo);
    row->addWidget(header_title);
    row->addSpacing(12);
    search_box = new StudioSearchBox(conn, this, header);
    search_box->setMinimumWidth(240);
    search_box->setMaximumWidth(420);
    connect(search_box, &StudioSearchBox::open_requested, this,
            [this](const SearchTarget& target) { open_search_result(target); });
    row->addWidget(search_box, 1);
    row->addStretch(1);
    restart_notice = new QLabel(
        QStringLiteral("Дані відновлено з резервної копії. Щоб працювати далі, перезапустіть програму."), header);
    restart_notice->setObjectName("RestartNotice");
    restart_notice->setStyleSheet("color: #B91C1C; font-weight: 700;");
    restart_notice->hide();
    restart_button = new QPushButton(QStringLiteral("Перезапустити"), header);
    restart_button->setObjectName("RestartButton");
    restart_button->hide();
    connect(restart_button, &QPushButton::clicked, this, [this] { _restart(); });
    journal_button = new QPushButton(QStringLiteral("Журнал"), header);
    journal_button->setObjectName(QStringLiteral("JournalButton"));
    journal_button->setToolTip(QStringLiteral("Журнал змін: усі дії, їх пошук і скасування (Ctrl+Z — остання)"));
    connect(journal_button, &QPushButton::clicked, this, [this] { open_journal(); });
    settings_button = new QPushButton(QStringLiteral("Налаштування"), header);
    settings_button->setObjectName("SettingsButton");
    connect(settings_button, &QPushButton::clicked, this, [this] { _open_settings(); });
    backup_status_label = new QLabel(header);
    backup_status_label->setObjectName("BackupStatusLabel");
    backup_status_label->setTextFormat(Qt::PlainText);
    backup_now_button = new QPushButton(QStringLiteral("Створити копію зараз"), header);
    backup_now_button->setObjectName("BackupNowButton");
    backup_now_button->hide();
    connect(backup_now_button, &QPushButton::clicked, this, [this] {
        backup_keeper->archive_now();
        _refresh_backup_status();
    });
    row->addWidget(backup_status_label);
    row->addWidget(backup_now_button);
    row->addSpacing(8);
    row->addWidget(restart_notice);
    row->addWidget(restart_button);
    row->addWidget(journal_button);
    row->addWidget(settings_button);
    _refresh_branding();
    return header;
}

QWidget* MainWindow::_build_body()
{
    auto* body = new QSplitter(Qt::Horizontal, this);
    body->setChildrenCollapsible(false);

    auto* sidebar = new QFrame(body);
    sidebar->setObjectName("Sidebar");
    sidebar->setMinimumWidth(105);
    sidebar->setMaximumWidth(130);
    auto* side = new QVBoxLayout(sidebar);
    const QStringList texts = {QStringLiteral("Проєкти"), QStringLiteral("Замовники"), QStringLiteral("Підрядники"),
                               QStringLiteral("Борги")};
    // The position in `texts` is also the page index passed to `_switch_page`, so this list must
    // keep the same order as the `pages->addWidget` calls below. Page 0 is the one shown at start,
    // hence its button begins as active.
    for (int i = 0; i < texts.size(); ++i) {
        auto* button = new QPushButton(texts[i], sidebar);
        button->setObjectName("NavButton");
        button->setProperty("active", i == 0);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, i] { _switch_page(i); });
        side->addWidget(button);
        nav_buttons.append(button);
    }
    side->addStretch(1);

    main_split = new QSplitter(Qt::Horizontal, body);
    main_split->setChildrenCollapsible(false);

    pages = new QStackedWidget(main_split);
    // Narrow enough that at the smallest window the panel keeps its minimum
    // and the splitter still moves; the list tables scroll sideways instead.
    pages->setMinimumWidth(_pages_min_width);
    // Pages get this callback rather than the right panel itself, so a panel they open goes
    // through the same consent and flush steps as any other.
    const OpenPanelFn open = [this](const PanelBuilder& build) { open_right_panel(build); };
    // The projects page is the one shown at start: its first screenful is
    // read at once, the rest while the window opens. The others read their
    // lists when they are first shown, so the window opens sooner.
    projects_page = new ProjectsPage(*repo, open, pages, FirstFill::FirstScreenful);
    clients_page = new ClientsPage(*repo, open, pages, FirstFill::WhenShown);
    actors_page = new VoiceActorsPage(*repo, open, pages, FirstFill::WhenShown);
    pages->addWidget(projects_page);
    pages->addWidget(clients_page);
    pages->addWidget(actors_page);
    debts_page = new DebtsPage(*repo, open, pages, FirstFill::WhenShown);
    pages->addWidget(debts_page);
    // The debts page is read only while shown: a change elsewhere marks it
    // to be read again when it next shows.
    events->refresh_on_projects_changed(debts_page, [page = debts_page] { page->mark_stale(); });
    events->refresh_on_projects_changed(actors_page, [page = actors_page] { page->refresh(); });
    events->refresh_on_projects_changed(clients_page, [page = clients_page] { page->refresh(); });
    events->refresh_on_projects_changed(projects_page, [page = projects_page] { page->refresh(); });

    right_panel = new QFrame(main_split);
    right_panel->setMinimumWidth(_right_panel_min_width);
    right_panel->setStyleSheet("QFrame#RightPanel { background: #FFFFFF; border: 1px solid #E5E7EA; border-radius: 2px; }");
    right_panel->setObjectName("RightPanel");
    auto* right = new QVBoxLayout(right_panel);
    right_title = new QLabel(right_panel);
    QFont right_font = right_title->font();
    right_font.setPointSize(11);
    right_font.setWeight(QFont::Bold);
    right_title->setFont(right_font);
    right_title->setStyleSheet("background: transparent; border: none; padding: 0; margin: 0;");
    right_content = new QFrame(right_panel);
    right->addWidget(right_title);
    right->addWidget(right_content, 1);

    main_split->addWidget(pages);
    main_split->addWidget(right_panel);
    // Where the user puts the splitter while a panel is open is kept, for
    // the next panel and the next start.
    connect(main_split, &QSplitter::splitterMoved, this, [this](int pos, int) {
        // Qt emits `splitterMoved` when the handle is moved, not when `setSizes` is called, so the
        // widths this window computes itself are not mistaken for the user's choice.
        if (right_panel->isVisible())
            panel_split_left_ = pos;
    });
    if (!database_restored_) {
        try {
            // A missing or non-numeric setting becomes 0 through `toInt`, and a failed read leaves
            // the initial 0. Both mean that the window chooses the split itself.
            panel_split_left_ = repo->get_app_setting(QStringLiteral("ui_panel_split_left")).toInt();
        } catch (const std::exception&) {
        }
    }
    body->addWidget(sidebar);
    body->addWidget(main_split);
    // The two widths add up to 1280, the width the constructor gives the window, and 120 lies
    // within the sidebar's limits of 105 to 130.
    body->setSizes({120, 1160});
    return body;
}

void MainWindow::_install_keys()
{
    install_page_keys(this, {projects_page, clients_page, actors_page, debts_page},
                      {.current_page = [this]() -> PageKeys* {
                           return database_restored_ ? nullptr : dynamic_cast<PageKeys*>(pages->currentWidget());
                       },
                       .close_panel =
                           [this] {
                               if (right_panel->isVisible())
                                   close_right_panel();
                           },
                       .flush_panel = [this] { _flush_current_panel(); }});
}

// Runs at start and again after the settings dialog is accepted. A failed read leaves the map
// empty, which ends in the same result as unset branding: the default title and no logo.
void MainWindow::_refresh_branding()
{
    if (database_restored_)
        return;
    QMap<QString, QString> branding;
    try {
        branding = repo->get_studio_branding();
    } catch (const std::exception&) {
    }
    QString title = branding.value("studio_title");
    if (title.isEmpty())
        title = APP_TITLE;
    const QString logo = branding.value("studio_logo_path");
    header_title->setText(title);
    setWindowTitle(title);
    QPixmap pixmap;
    if (!logo.isEmpty() && pixmap.load(logo)) {
        // Fits the logo inside 26 by 26 without distortion, so a 52 by 26 picture becomes 26 by
        // 13.
        header_logo->setPixmap(pixmap.scaled(26, 26, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        // Needed on a later refresh too: without it a logo that was removed or can no longer be
        // loaded would stay on screen.
        header_logo->clear();
    }
}

// Creates the layout on first use and returns the same one afterwards, so callers need not check
// for null. `current_panel` does check, since it may run before that.
QLayout* MainWindow::_right_layout()
{
    if (!right_content->layout()) {
        auto* layout = new QVBoxLayout(right_content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(3);
    }
    return right_content->layout();
}

// The layout holds one item at most, because `_put_right_panel` empties it before adding a widget,
// so item 0 is the panel.
QWidget* MainWindow::current_panel() const
{
    QLayout* layout = right_content ? right_content->layout() : nullptr;
    if (!layout || layout->count() == 0)
        return nullptr;
    return layout->itemAt(0)->widget();
}

// May prompt or refuse, depending on the panel, so it has to run before anything is changed. A
// panel that throws counts as agreeing; otherwise a broken one could never be closed.
bool MainWindow::_can_replace_right_panel()
{
    QWidget* panel = current_panel();
    RightPanelProtocol* protocol = protocol_of(panel);
    if (!protocol)
        return true;
    try {
        return protocol->can_close_panel();
    } catch (const std::exception&) {
        return true;
    }
}

// Writes what the panel still holds back, for example behind a timer. After a restore it does
// nothing, because those edits belong to data that have been replaced.
void MainWindow::_flush_current_panel()
{
    if (database_restored_)
        return;
    if (RightPanelProtocol* protocol = protocol_of(current_panel())) {
        try {
            protocol->flush_pending();
        } catch (const std::exception&) {
            // The panel shows its own save errors; removal goes on.
        }
    }
}

// A refusal by the shown panel leaves the page and the highlighted button as they were.
void MainWindow::_switch_page(int index)
{
    if (!_can_replace_right_panel())
        return;
    pages->setCurrentIndex(index);
    for (int i = 0; i < nav_buttons.size(); ++i) {
        QPushButton* button = nav_buttons[i];
        button->setProperty("active", i == index);
        // Qt does not re-evaluate style sheet rules when a dynamic property changes, so without
        // this the old button would keep its active look.
        repolish(button);
    }
    // Closing flushes the panel, so it comes before the refresh below; the page then reads what
    // was just saved.
    close_right_panel();
    if (database_restored_)
        return;
    try {
        QWidget* page = pages->widget(index);
        if (auto* p = qobject_cast<ProjectsPage*>(page))
            p->refresh();
        else if (auto* c = qobject_cast<ClientsPage*>(page))
            c->refresh();
        else if (auto* a = qobject_cast<VoiceActorsPage*>(page))
            a->refresh();
        else if (auto* d = qobject_cast<DebtsPage*>(page))
            d->refresh();
    } catch (const std::exception&) {
    }
}

void MainWindow::open_right_panel(const PanelBuilder& build)
{
    if (!_can_replace_right_panel())
        return;
    _flush_current_panel();
    // An empty builder is treated like one that returns no widget. The shown panel has been
    // flushed by then, but it stays in place.
    const PanelSpec built = build ? build(right_content) : PanelSpec{};
    if (!built.widget)
        return;
    _put_right_panel(built.widget, built.title);
}

// Takes over `widget` even when the shown panel refuses, and then deletes it, so the caller must
// not use it afterwards. A null widget is allowed: it leaves the right side open with only the
// title.
void MainWindow::open_right_panel(QWidget* widget, const QString& title)
{
    if (!_can_replace_right_panel()) {
        if (widget)
            widget->deleteLater();
        return;
    }
    _flush_current_panel();
    _put_right_panel(widget, title);
}

void MainWindow::_put_right_panel(QWidget* widget, const QString& title)
{
    QLayout* layout = _right_layout();
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* old = item->widget()) {
            // Deletion is deferred because the call may come from a handler of the old panel
            // itself. Until the event loop deletes it, the widget is out of the layout but still a
            // child here, so it is hidden to keep it from showing through.
            old->hide();
            old->deleteLater();
        }
        // `takeAt` hands over the layout item, and deleting the item does not delete its widget.
        delete item;
    }
    right_title->setText(title.isNull() ? QString("") : title);
    if (widget) {
        if (widget->parentWidget() != right_content)
            widget->setParent(right_content, Qt::Widget);
        layout->addWidget(widget);
    }
    // Lifts the zero width limits that `close_right_panel` sets; without this the panel would be
    // shown with no width.
    right_panel->setMaximumWidth(QWIDGETSIZE_MAX);
    right_panel->setMinimumWidth(_right_panel_min_width);
    right_panel->show();
    if (widget) {
        widget->show();
        // The constructor's pass over the window ran before this widget was part of it.
        apply_compact_ui(widget);
    }
    // The splitter may not have been laid out yet and then reports too small a width, so the
    // window's width less 160 serves as a lower bound.
    const int total = std::max(main_split->width(), width() - 160) - main_split->handleWidth();
    // Until the user moves the splitter, the panel gets the larger part: its
    // tables hold more columns than the list beside it. A wide window gives
    // the list what it needs to show every column without scrolling
    // sideways, as long as the panel keeps its own minimum.
    const int wanted_left =
        panel_split_left_ > 0
            ? panel_split_left_
            : std::max(static_cast<int>(total * 0.4), least_width_without_scrolling(pages->currentWidget()));
    // The panel's minimum limits the wanted width, and the list's own minimum wins over both. With
    // a total of 1100, no stored position and a list that needs 500, the wanted width is max(440,
    // 500) = 500, the limit is 1100 - 640 = 460, so the list gets 460 and the panel 640.
    const int left = std::max(_pages_min_width, std::min(wanted_left, total - _right_panel_min_width));
    main_split->setSizes({left, std::max(_right_panel_min_width, total - left)});
    main_split->setStretchFactor(0, 3);
    main_split->setStretchFactor(1, 4);
}

void MainWindow::close_right_panel()
{
    if (!_can_replace_right_panel())
        return;
    _flush_current_panel();
    QLayout* layout = _right_layout();
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* old = item->widget()) {
            // Taking away the parent removes the panel from the window at once, while the deletion
            // itself waits for the event loop.
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    right_title->setText(QString(""));
    right_panel->hide();
    // Both limits go to zero so that the closed side claims no room, and the stretch factors below
    // give the list all further growth. `_put_right_panel` reverses this.
    right_panel->setMinimumWidth(0);
    right_panel->setMaximumWidth(0);
    main_split->setSizes({1, 0});
    main_split->setStretchFactor(0, 1);
    main_split->setStretchFactor(1, 0);
}

void MainWindow::_open_settings()
{
    if (database_restored_)
        return;
    // A change still waiting on a panel's timer is written first: the dialog
    // may archive or replace the data.
    _flush_current_panel();
    // No archive starts or runs while the dialog may make, list or restore them.
    backup_keeper->set_paused(true);
    // Must follow the pause: waiting first would let a new archive start between the two calls.
    backup_keeper->wait();
    bool accepted = false;
    try {
        StudioSettingsDialog dialog(*repo, backup_service.get(), this);
        accepted = Desktop::exec_dialog(dialog) == QDialog::Accepted;
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Налаштування студії"),
                             QStringLiteral("Не вдалося відкрити налаштування студії:\n") + QString::fromUtf8(e.what()));
    }
    // Checked whether or not the dialog was accepted, because a restore done inside it counts even
    // if the dialog is then cancelled or fails.
    if (backup_service && backup_service->restored())
        mark_database_restored();
    else if (accepted)
        _refresh_branding();
    // The dialog may have changed the backup settings, so they are read again before the pause is
    // lifted. After a restore the keeper stays paused and stopped.
    if (!database_restored_) {
        backup_keeper->reload_settings();
        backup_keeper->rescan();
        backup_keeper->set_paused(false);
    }
}

bool MainWindow::undo_journal_action(std::optional<qint64> action_id)
{
    if (database_restored_)
        return false;
    // What a panel's timer still holds is the newest action: it is written
    // first, so that Ctrl+Z takes back what the user just typed.
    _flush_current_panel();
    if (!action_id) {
        try {
            action_id = last_undoable_action(*conn);
        } catch (const std::exception& e) {
            MessageBox::critical(this, QStringLiteral("Помилка"),
                                 MessageBox::with_error(QStringLiteral("Не вдалося прочитати журнал змін."), error_text(e)));
            return false;
        }
        if (!action_id) {
            MessageBox::information(this, QStringLiteral("Скасування"), QStringLiteral("Немає дій, які можна скасувати."));
            return false;
        }
    }
    if (!undo_with_messages(this, *conn, *action_id))
        return false;
    _after_undo();
    return true;
}

void MainWindow::_after_undo()
{
    // Every page reads again (the undo came from none of them).
    emit events->projects_changed(nullptr);
    _refresh_branding();
    // The panel shows what the store now holds: opened again, on its tab.
    QWidget* old = current_panel();
    const RightPanelProtocol* protocol = protocol_of(old);
    const std::optional<PanelRecord> record = protocol ? protocol->shown_record() : std::nullopt;
    if (record) {
        const auto* old_tabs = old->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly);
        const int tab = old_tabs ? old_tabs->currentIndex() : -1;
        static const char* const tables[] = {"clients", "projects", "voice_actors"};
        bool exists = true;
        try {
            exists = query_value(*conn, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ?")
                                            .arg(QLatin1String(tables[record->kind])),
                                 {record->id})
                         .toLongLong()
                > 0;
        } catch (const std::exception&) {
        }
        if (!exists) {
            // The record went with the undo.
            close_right_panel();
        } else {
            switch (record->kind) {
            case PanelRecord::Client:
                clients_page->_open_client(record->id);
                break;
            case PanelRecord::Project:
                projects_page->_open_project(record->id);
                break;
            case PanelRecord::VoiceActor:
                actors_page->_open_voice_actor(record->id);
                break;
            }
            QWidget* shown = current_panel();
            if (auto* tabs = shown && shown != old ? shown->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
                tabs && tab >= 0 && tab < tabs->count())
                tabs->setCurrentIndex(tab);
        }
    }
    emit events->journal_changed();
}

void MainWindow::open_journal()
{
    if (database_restored_)
        return;
    _flush_current_panel();
    JournalDialog dialog(*repo, [this](qint64 id) { return undo_journal_action(id); }, this);
    Desktop::exec_dialog(dialog);
}

void MainWindow::mark_database_restored()
{
    if (database_restored_)
        return;
    database_restored_ = true;
    backup_keeper->stop();
    search_box->stop();
    backup_status_label->hide();
    backup_now_button->hide();
    // The panel goes without being asked or flushed: its data are gone.
    if (QLayout* layout = right_content ? right_content->layout() : nullptr) {
        while (layout->count() > 0) {
            QLayoutItem* item = layout->takeAt(0);
            delete item->widget();
            delete item;
        }
    }
    right_title->setText(QString(""));
    right_panel->hide();
    right_panel->setEnabled(false);
    pages->setEnabled(false);
    for (QPushButton* button : nav_buttons)
        button->setEnabled(false);
    settings_button->setEnabled(false);
    settings_button->hide();
    journal_button->setEnabled(false);
    journal_button->hide();
    // The application style sheet draws disabled text like enabled text:
    // grey it here so that the window plainly takes no more input.
    for (QWidget* inert : {static_cast<QWidget*>(pages), nav_buttons.value(0) ? nav_buttons[0]->parentWidget() : nullptr}) {
        if (inert)
            inert->setStyleSheet(inert->styleSheet() + QStringLiteral(" *:disabled { color: #A0A4AB; }"));
    }
    restart_notice->show();
    restart_button->show();
}

// The new program is started before this window closes, so a failed start leaves the window open
// with its message. `close` then runs `closeEvent`, which writes nothing once the data are
// restored.
void MainWindow::_restart()
{
    QString error;
    if (!restart_program(&error)) {
        MessageBox::critical(this, QStringLiteral("Перезапуск"),
                             QStringLiteral("Не вдалося запустити програму знову:\n") + error
                                 + QStringLiteral("\n\nЗакрийте програму й запустіть її вручну."));
        return;
    }
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A change still waiting on a panel's timer is written before anything else.
    _flush_current_panel();
    // The service is asked as well as the flag, which covers a restore that
    // `mark_database_restored` has not yet been called for.
    if (!database_restored_ && !(backup_service && backup_service->restored())) {
        try {
            const QString key = QStringLiteral("ui_panel_split_left");
            // Skips the write when the user never moved the splitter, so 0 does not replace a
            // stored position, and when the stored value is already the same.
            if (panel_split_left_ > 0 && repo->get_app_setting(key).toInt() != panel_split_left_)
                repo->set_app_setting(key, QString::number(panel_split_left_));
        } catch (const std::exception&) {
            // Only the splitter's place is lost.
        }
        // The automatic archive is a secondary step: whatever becomes of it,
        // the window closes all the same.
        backup_keeper->archive_on_close();
    }
    event->accept();
}

void MainWindow::_refresh_backup_status()
{
    if (database_restored_)
        return;
    const BackupStatusView view = backup_keeper->status();
    const bool busy = backup_keeper->running();
    const bool warn = view.warning && !busy;
    const QString text = busy ? QStringLiteral("Створюється резервна копія…") : view.text;
    // A long folder is shortened in its middle; the whole line is in the tooltip.
    // The colour first: a new style sheet polishes the label again, and the
    // bold font and the text set after it are the ones its width is made for.
    backup_status_label->setStyleSheet(warn ? QStringLiteral("color: #B91C1C;") : QStringLiteral("color: #6B7280;"));
    QFont font = backup_status_label->font();
    font.setBold(warn);
    backup_status_label->setFont(font);
    // Measured in the font the label paints with once the style sheets are
    // applied, so that its last letter is never cut.
    backup_status_label->ensurePolished();
    const QFontMetrics metrics = backup_status_label->fontMetrics();
    const QString shown = metrics.elidedText(text, Qt::ElideMiddle, _backup_status_width);
    backup_status_label->setText(shown);
    backup_status_label->setMinimumWidth(metrics.horizontalAdvance(shown) + 6);
    backup_status_label->setToolTip(view.tooltip.isEmpty() ? text : text + QStringLiteral("\n") + view.tooltip);
    backup_now_button->setVisible(warn);
}

// Only takes note of the input and consumes nothing, so the event still reaches its receiver. It
// runs for every event in the application and has to stay cheap.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        if (backup_keeper)
            backup_keeper->note_activity();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
