// The six tabs of the studio settings dialog.
#include "ui/dialogs/studio_settings_dialog.h"
#include "ui/styles.h"

#include "core/documents/studio_logo.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"
#include "core/backup/backup_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The grey look of the backup tab's buttons.
const QString BTN_GRAY = QStringLiteral(
    "QPushButton { background: #EBEBEB; color: #374151; border: 1px solid #D7D7D7; border-radius: 4px;"
    " padding: 4px 10px; font-weight: 600; }"
    "QPushButton:hover { background: #D7D7D7; }");

// Makes the grey explanatory text used on the tabs. Word wrap matters here: without it a hint of
// several sentences would stay on one line and push up the minimum width of the whole dialog.
QLabel* hint_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #4B5563;"));
    return label;
}

// With `point_size` 0 the label keeps the size it gets from elsewhere and only its font is made
// bold. A size such as 12 adds the sheet "font-size: 12pt; font-weight: 700;", which names the
// weight again so that the sheet is complete by itself.
QLabel* bold_label(const QString& text, QWidget* parent, int point_size = 0)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    // The application style sheet sets every font size; a size of the label's
    // own has to come through a style sheet as well.
    if (point_size > 0)
        label->setStyleSheet(QStringLiteral("font-size: %1pt; font-weight: 700;").arg(point_size));
    return label;
}

// Passing `tab` to the constructor installs the layout on it, so this is called once per tab: Qt
// refuses a second layout on a widget that already has one. The margins are the same for the tabs
// built here, and only the spacing differs.
QVBoxLayout* tab_layout(QWidget* tab, int spacing)
{
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(spacing);
    return layout;
}

// `name` is read as Latin-1, so it has to stay plain ASCII. The object name is what findChild and
// style sheet selectors go by, so renaming one can break a lookup that compiles without complaint.
QLineEdit* line_edit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// Gives the backup tab's buttons one look and one behaviour. `text` is what the user sees, `name`
// is the ASCII object name for lookups.
QPushButton* gray_button(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setStyleSheet(with_disabled_look(BTN_GRAY));
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter in a field
    // could then press one of them. On the backup tab, Enter after typing a number into a spin box
    // could start an action such as creating a copy.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Creates the title and logo widgets and fills the members that point to them. Those members are
// nullptr until this has run, so whatever reads or sets them has to come later; the other builders
// work the same way. The values are not loaded here. Both logo buttons end in `_preview_logo`,
// which makes it the single place where a newly picked or cleared logo is taken over.
QWidget* StudioSettingsDialog::_build_branding_tab()
{
    // The dialog is the parent only for the time being: QTabWidget::addTab takes the page over.
    // Until then the page is still deleted with the dialog.
    auto* tab = new QWidget(this);
    auto* layout = tab_layout(tab, 4);
    layout->addWidget(hint_label(
        QStringLiteral("Ці дані використовуються у верхній частині програми: логотип та назва студії."), tab));
    layout->addWidget(bold_label(QStringLiteral("Назва студії"), tab));
    title_edit = line_edit("StudioTitleEdit", tab);
    title_edit->setPlaceholderText(QStringLiteral("Наприклад: Kelvo Studio Manager"));
    layout->addWidget(title_edit);

    auto* logo_row = new QHBoxLayout();
    auto* logo_left = new QVBoxLayout();
    logo_left->addWidget(bold_label(QStringLiteral("Лого студії"), tab));
    logo_left->addWidget(new QLabel(QStringLiteral("Рекомендовано квадратне зображення."), tab));
    auto* path_row = new QHBoxLayout();
    logo_path_edit = line_edit("LogoPathEdit", tab);
    // Read-only, so the user can change the path only through the two buttons. A path typed by
    // hand would get round the size check in the load handler.
    logo_path_edit->setReadOnly(true);
    logo_load_button = new QPushButton(QStringLiteral("Завантажити лого"), tab);
    logo_load_button->setObjectName(QStringLiteral("LogoLoadButton"));
    logo_load_button->setAutoDefault(false);
    logo_clear_button = new QPushButton(QStringLiteral("Очистити"), tab);
    logo_clear_button->setObjectName(QStringLiteral("LogoClearButton"));
    logo_clear_button->setAutoDefault(false);
    path_row->addWidget(logo_path_edit, 1);
    path_row->addWidget(logo_load_button);
    path_row->addWidget(logo_clear_button);
    // `path_row`, `logo_left` and `logo_row` are created without a parent, and addLayout hands
    // each to the layout around it. One that was never added would not be deleted with the tab.
    // The widgets belong to `tab` from the start; the layouts only place them.
    logo_left->addLayout(path_row);
    logo_left->addStretch(1);
    logo_row->addLayout(logo_left, 1);

    logo_preview = new QLabel(tab);
    logo_preview->setObjectName(QStringLiteral("LogoPreview"));
    logo_preview->setFrameShape(QFrame::StyledPanel);
    // A fixed square keeps the row from changing its height or width with the picture shown, or
    // when there is none.
    logo_preview->setFixedSize(96, 96);
    logo_preview->setAlignment(Qt::AlignCenter);
    logo_row->addWidget(logo_preview, 0, Qt::AlignTop);
    layout->addLayout(logo_row);
    layout->addStretch(1);

    // Passing `this` as the context object ends the connection when the dialog is destroyed, so
    // the lambda cannot run with a dangling pointer. The handler has three outcomes: cancelled,
    // refused with a message, or handed to `_preview_logo`.
    connect(logo_load_button, &QPushButton::clicked, this, [this] {
        const QString path = FileChooser::open_file(this, QStringLiteral("Оберіть лого"), QString(),
                                                    QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp)"));
        // An empty path means the chooser was cancelled. Without this return it would reach
        // `_preview_logo` as an empty string, the same argument the clear button sends, and
        // cancelling would act like clearing the logo.
        if (path.isEmpty())
            return;
        // A file that is an image but too big is refused at once, before
        // anything reads or copies it.
        if (QImageReader(path).canRead()) {
            // The returned string is both the verdict and the message: empty means accepted,
            // anything else is the text shown to the user. A file that Qt cannot read as an image
            // does not get this check and goes straight on to `_preview_logo`.
            if (const QString refusal = studio_logo_refusal(path); !refusal.isEmpty()) {
                MessageBox::warning(this, QStringLiteral("Лого студії"), refusal);
                // Leaves before `_preview_logo`, so the path and the preview chosen earlier stay
                // as they were.
                return;
            }
        }
        _preview_logo(path);
    });
    // An empty path stands for "no logo". There is no question first.
    connect(logo_clear_button, &QPushButton::clicked, this, [this] { _preview_logo(QString()); });
    return tab;
}

// The editor holds plain text: line breaks are kept, while fonts and colours are dropped on
// pasting. Its stretch of 1 gives it the height left over on the tab.
QWidget* StudioSettingsDialog::_build_requisites_tab()
{
    auto* tab = new QWidget(this);
    auto* layout = tab_layout(tab, 4);
    layout->addWidget(hint_label(QStringLiteral("Ці дані використовуються для автоматичного заповнення блоку "
                                                "«Постачальник» у рахунках і актах."),
                                 tab));
    layout->addWidget(bold_label(QStringLiteral("Реквізити студії"), tab));
    requisites_edit = new QPlainTextEdit(tab);
    requisites_edit->setObjectName(QStringLiteral("RequisitesEdit"));
    requisites_edit->setPlaceholderText(QStringLiteral("Вкажіть повні реквізити студії для блоку «Постачальник»"));
    requisites_edit->setMinimumHeight(160);
    layout->addWidget(requisites_edit, 1);
    return tab;
}

// Builds the six account fields in two columns and the button for the test letter. Nothing is
// checked while typing; `_check_smtp_fields` works on the fields as a whole.
QWidget* StudioSettingsDialog::_build_smtp_tab()
{
    auto* tab = new QWidget(this);
    auto* layout = tab_layout(tab, 4);
    layout->addWidget(bold_label(QStringLiteral("SMTP / Email-відправка"), tab, 12));
    layout->addWidget(hint_label(
        QStringLiteral("Налаштування використовуються для надсилання рахунків, актів та звітів із програми."), tab));

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    // The order of creation is also the order in which the Tab key visits the fields: server, port
    // and login down the left column, then password, sender name and sender address down the
    // right. Reordering these lines changes that, even though the grid would look the same.
    smtp_host_edit = line_edit("SmtpHostEdit", tab);
    smtp_port_edit = line_edit("SmtpPortEdit", tab);
    smtp_port_edit->setPlaceholderText(QStringLiteral("587 або 465"));
    smtp_username_edit = line_edit("SmtpUsernameEdit", tab);
    smtp_password_edit = line_edit("SmtpPasswordEdit", tab);
    // Only the display is masked. text() still gives the password as typed, which is what saving
    // and sending need.
    smtp_password_edit->setEchoMode(QLineEdit::Password);
    smtp_sender_name_edit = line_edit("SmtpSenderNameEdit", tab);
    smtp_sender_email_edit = line_edit("SmtpSenderEmailEdit", tab);
    // The table copies the pointers as they are now, so it has to come after the six fields are
    // created; placed earlier it would hold null pointers. Its position sets the place in the
    // grid: `cells[0][1]`, the password, lands in row 0, column 1. The loop bounds below repeat
    // the sizes 3 and 2 and have to change with them.
    const struct {
        const char* label;
        QLineEdit* edit;
    } cells[3][2] = {
        {{"SMTP сервер", smtp_host_edit}, {"SMTP пароль / App Password", smtp_password_edit}},
        {{"SMTP порт", smtp_port_edit}, {"Ім'я відправника", smtp_sender_name_edit}},
        {{"SMTP логін", smtp_username_edit}, {"Email відправника", smtp_sender_email_edit}},
    };
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            auto* cell = new QVBoxLayout();
            cell->setSpacing(2);
            // The captions are plain char literals with Cyrillic text, hence fromUtf8. The
            // fromLatin1 used for object names would turn each of these letters into two wrong
            // characters.
            cell->addWidget(bold_label(QString::fromUtf8(cells[row][column].label), tab));
            cell->addWidget(cells[row][column].edit);
            grid->addLayout(cell, row, column);
        }
    }
    layout->addLayout(grid);

    auto* test_row = new QHBoxLayout();
    test_letter_button = new QPushButton(QStringLiteral("Надіслати тестовий лист"), tab);
    test_letter_button->setObjectName(QStringLiteral("TestLetterButton"));
    test_letter_button->setAutoDefault(false);
    test_letter_button->setToolTip(
        QStringLiteral("Надсилає короткий лист на адресу відправника з налаштуваннями, як їх введено зараз."));
    test_row->addWidget(test_letter_button);
    test_row->addStretch(1);
    layout->addLayout(test_row);
    layout->addStretch(1);
    connect(test_letter_button, &QPushButton::clicked, this, [this] { _send_test_letter(); });
    return tab;
}

// Creates one editor per entry of `TEMPLATE_KEYS` and files it in `template_edits` under its key.
// The reminder's editor gets a page with a hint above it; the others are tab pages themselves.
QWidget* StudioSettingsDialog::_build_templates_tab()
{
    auto* tab = new QWidget(this);
    auto* layout = tab_layout(tab, 4);
    layout->addWidget(bold_label(QStringLiteral("Шаблони листів"), tab, 12));
    layout->addWidget(hint_label(
        QStringLiteral("Доступні шорткоди: {doc_number}, {recipient_name}. Для документів і звітів доступні "
                       "мультивалютні шорткоди з контекстного меню редактора шаблону, включно з секціями по "
                       "валютах і підсумками прописом."),
        tab));
    auto* inner = new QTabWidget(tab);
    inner->setObjectName(QStringLiteral("TemplateTabs"));
    // Titles are matched to `TEMPLATE_KEYS` by position alone. Inserting or moving a key means
    // doing the same here, or an editor appears under the wrong title; a key without a title would
    // index past the end of this list.
    const QStringList titles = {QStringLiteral("Рахунок для замовника"), QStringLiteral("Акт для замовника"),
                                QStringLiteral("Звіт для замовника"), QStringLiteral("Звіт для підрядника"), QStringLiteral("Нагадування замовнику")};
    for (int i = 0; i < TEMPLATE_KEYS.size(); ++i) {
        auto* editor = new QPlainTextEdit(inner);
        editor->setObjectName(QStringLiteral("TemplateEdit_") + TEMPLATE_KEYS[i]);
        // A QMap is sorted by key, so walking `template_edits` does not give the tab order. Code
        // that needs that order has to go through `TEMPLATE_KEYS`.
        template_edits.insert(TEMPLATE_KEYS[i], editor);
        if (TEMPLATE_KEYS[i] != QLatin1String("client_reminder")) {
            inner->addTab(editor, titles[i]);
            continue;
        }
        // The reminder has placeholders of its own; they are named above it.
        auto* page = new QWidget(inner);
        auto* page_layout = new QVBoxLayout(page);
        page_layout->setContentsMargins(0, 4, 0, 0);
        page_layout->addWidget(hint_label(
            QStringLiteral("Шорткоди нагадування: {recipient_name} — замовник, {studio_name} — студія, "
                           "{unpaid_projects} — неоплачені проєкти (номер, дата, назва, сума, рахунок), "
                           "{total_due} — сума боргу за кожною валютою з сумою прописом."),
            page));
        // The editor was created as a child of `inner`. It has to move to the page, so that it is
        // shown, hidden and deleted together with the hint above it.
        editor->setParent(page);
        page_layout->addWidget(editor, 1);
        inner->addTab(page, titles[i]);
    }
    layout->addWidget(inner, 1);
    return tab;
}

// The table starts with no rows; `_rebuild_currencies` receives the currencies. The column order
// set here (code, symbol, name, status) is fixed by index, so code that fills or reads the cells
// has to keep to it.
QWidget* StudioSettingsDialog::_build_currencies_tab()
{
    auto* tab = new QWidget(this);
    auto* layout = tab_layout(tab, 3);
    layout->addWidget(bold_label(QStringLiteral("Валюти"), tab, 12));
    layout->addWidget(hint_label(QStringLiteral("Активні валюти доступні для нових проєктів та оплат. Архівні "
                                                "валюти лишаються в історії, але недоступні для нових записів."),
                                 tab));
    currencies_table = new QTableWidget(0, 4, tab);
    currencies_table->setObjectName(QStringLiteral("CurrenciesTable"));
    currencies_table->setHorizontalHeaderLabels(
        {QStringLiteral("Код"), QStringLiteral("Символ"), QStringLiteral("Назва"), QStringLiteral("Статус")});
    currencies_table->verticalHeader()->setVisible(false);
    // Stops typing into the cells. It does not disable widgets placed in cells, as it concerns the
    // table's own item editors only.
    currencies_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = currencies_table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // The name takes all the spare width, while the other columns stay as narrow as their
    // contents.
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    layout->addWidget(currencies_table, 1);
    return tab;
}

// Lays the tab out row by row and connects most of its signals at the end, once all the widgets
// exist. `backup_service_` is not looked at here, so the same widgets are built when it is null.
QWidget* StudioSettingsDialog::_build_backups_tab()
{
    auto* tab = new QWidget(this);
    auto* layout = tab_layout(tab, 3);
    layout->addWidget(bold_label(QStringLiteral("Резервні копії / Відновлення / Експорт бази"), tab, 12));

    auto* dir_row = new QHBoxLayout();
    dir_row->addWidget(new QLabel(QStringLiteral("Папка резервних копій:"), tab));
    backup_dir_label = new QLabel(tab);
    backup_dir_label->setObjectName(QStringLiteral("BackupDirLabel"));
    backup_dir_label->setStyleSheet(QStringLiteral("font-weight: 600;"));
    // Lets the user select and copy the folder path, which a QLabel does not allow by default.
    backup_dir_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dir_row->addWidget(backup_dir_label, 1);
    choose_dir_button = gray_button(QStringLiteral("Обрати папку"), "ChooseBackupDirButton", tab);
    dir_row->addWidget(choose_dir_button);
    layout->addLayout(dir_row);

    auto* include_row = new QHBoxLayout();
    include_row->addWidget(new QLabel(QStringLiteral("У нову резервну копію включати:"), tab));
    include_documents_box = new QCheckBox(QStringLiteral("Документи"), tab);
    include_documents_box->setObjectName(QStringLiteral("IncludeDocumentsBox"));
    // A new QCheckBox starts unticked, so this line makes including the documents the starting
    // choice; the media box gets the same.
    include_documents_box->setChecked(true);
    include_media_box = new QCheckBox(QStringLiteral("Медіафайли"), tab);
    include_media_box->setObjectName(QStringLiteral("IncludeMediaBox"));
    include_media_box->setChecked(true);
    include_row->addWidget(include_documents_box);
    include_row->addWidget(include_media_box);
    include_row->addStretch(1);
    layout->addLayout(include_row);

    auto* actions = new QHBoxLayout();
    create_backup_button = gray_button(QStringLiteral("Створити резервну копію"), "CreateBackupButton", tab);
    export_button = gray_button(QStringLiteral("Експорт бази"), "ExportDatabaseButton", tab);
    restore_button = gray_button(QStringLiteral("Відновити з резервної копії"), "RestoreBackupButton", tab);
    open_dir_button = gray_button(QStringLiteral("Відкрити папку"), "OpenBackupDirButton", tab);
    for (QPushButton* button : {create_backup_button, export_button, restore_button, open_dir_button})
        actions->addWidget(button);
    actions->addStretch(1);
    layout->addLayout(actions);

    auto* second_row = new QHBoxLayout();
    second_row->addWidget(new QLabel(QStringLiteral("Друга папка (інший диск):"), tab));
    second_dir_label = new QLabel(tab);
    second_dir_label->setObjectName(QStringLiteral("SecondBackupDirLabel"));
    second_dir_label->setStyleSheet(QStringLiteral("font-weight: 600;"));
    second_dir_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    second_row->addWidget(second_dir_label, 1);
    choose_second_dir_button = gray_button(QStringLiteral("Обрати"), "ChooseSecondBackupDirButton", tab);
    clear_second_dir_button = gray_button(QStringLiteral("Прибрати"), "ClearSecondBackupDirButton", tab);
    second_row->addWidget(choose_second_dir_button);
    second_row->addWidget(clear_second_dir_button);
    layout->addLayout(second_row);

    auto* auto_row = new QHBoxLayout();
    auto_row->addWidget(new QLabel(QStringLiteral("Автоматична копія під час роботи:"), tab));
    backup_interval_combo = new QComboBox(tab);
    backup_interval_combo->setObjectName(QStringLiteral("BackupIntervalCombo"));
    // Each entry carries its number of minutes as item data, so the choice can be read and found
    // by value, whatever the wording or position. 0 is shown as "вимкнено" (off); a choice of 30
    // would read "не частіше ніж кожні 30 хв".
    for (const int minutes : backup_interval_choices())
        backup_interval_combo->addItem(minutes == 0 ? QStringLiteral("вимкнено")
                                                    : QStringLiteral("не частіше ніж кожні %1 хв").arg(minutes),
                                       minutes);
    auto_row->addWidget(backup_interval_combo);
    auto_row->addSpacing(12);
    auto_row->addWidget(new QLabel(QStringLiteral("Зберігати автоматичні: щоденних"), tab));
    // The range limits setValue as well as typing: a value of 1500 set from code would show as
    // 999, and storing the tab afterwards would write 999. 0 is a valid entry.
    const auto keep_spin = [tab](const char* name) {
        auto* spin = new QSpinBox(tab);
        spin->setObjectName(QString::fromLatin1(name));
        spin->setRange(0, 999);
        return spin;
    };
    keep_daily_spin = keep_spin("KeepDailySpin");
    keep_weekly_spin = keep_spin("KeepWeeklySpin");
    keep_monthly_spin = keep_spin("KeepMonthlySpin");
    auto_row->addWidget(keep_daily_spin);
    auto_row->addWidget(new QLabel(QStringLiteral("щотижневих"), tab));
    auto_row->addWidget(keep_weekly_spin);
    auto_row->addWidget(new QLabel(QStringLiteral("щомісячних"), tab));
    auto_row->addWidget(keep_monthly_spin);
    auto_row->addStretch(1);
    layout->addLayout(auto_row);

    auto* encrypt_row = new QHBoxLayout();
    encrypt_box = new QCheckBox(QStringLiteral("Шифрувати резервні копії (AES-256)"), tab);
    encrypt_box->setObjectName(QStringLiteral("EncryptBackupsBox"));
    encrypt_box->setToolTip(QStringLiteral("Пароль зберігається в сховищі паролів системи, не в базі. Без пароля "
                                           "зашифровану копію відновити неможливо."));
    change_password_button = gray_button(QStringLiteral("Змінити пароль"), "ChangeBackupPasswordButton", tab);
    encrypt_row->addWidget(encrypt_box);
    encrypt_row->addWidget(change_password_button);
    encrypt_row->addStretch(1);
    layout->addLayout(encrypt_row);
    layout->addWidget(hint_label(QStringLiteral("Автоматичні копії понад ці числа видаляються (найстаріші першими); копії, створені "
                                                "вручну, і найновіша перевірена копія не видаляються ніколи."),
                                 tab));

    auto* journal_row = new QHBoxLayout();
    journal_row->addWidget(new QLabel(QStringLiteral("Журнал змін: зберігати"), tab));
    journal_keep_combo = new QComboBox(tab);
    journal_keep_combo->setObjectName(QStringLiteral("JournalKeepCombo"));
    // The item data is the time to keep in days, with a year counted as 365 and leap days left
    // out: 2 years are 730, 3 are 1095, 5 are 1825. 0 is the special value for keeping all
    // actions, not for keeping none.
    journal_keep_combo->addItem(QStringLiteral("усі дії"), 0);
    journal_keep_combo->addItem(QStringLiteral("за останній рік"), 365);
    journal_keep_combo->addItem(QStringLiteral("за останні 2 роки"), 730);
    journal_keep_combo->addItem(QStringLiteral("за останні 3 роки"), 1095);
    journal_keep_combo->addItem(QStringLiteral("за останні 5 років"), 1825);
    journal_keep_combo->setToolTip(QStringLiteral("Давніші записи журналу видаляються; скасувати ці дії вже не "
                                                  "вийде. Самі записи студії не змінюються."));
    journal_row->addWidget(journal_keep_combo);
    journal_row->addStretch(1);
    layout->addLayout(journal_row);
    // `activated` fires only when the user picks an entry, not when code sets the index. With
    // currentIndexChanged, showing the stored value in `_load_journal_setting` would already call
    // the store method, which can trim the journal.
    connect(journal_keep_combo, &QComboBox::activated, this, [this] { _store_journal_setting(); });

    layout->addWidget(bold_label(QStringLiteral("Доступні резервні копії"), tab));
    backups_list = new QTableWidget(0, 4, tab);
    backups_list->setObjectName(QStringLiteral("BackupsList"));
    backups_list->setHorizontalHeaderLabels(
        {QStringLiteral("Дата"), QStringLiteral("Вид"), QStringLiteral("Розмір"), QStringLiteral("Перевірено")});
    backups_list->verticalHeader()->setVisible(false);
    backups_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click on any cell selects its whole row, and single selection allows one row at a time.
    // That suits `_archive_to_restore`, which gives back a single archive.
    backups_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    backups_list->setSelectionMode(QAbstractItemView::SingleSelection);
    QHeaderView* backups_header = backups_list->horizontalHeader();
    backups_header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column)
        backups_header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    layout->addWidget(backups_list, 1);

    connect(choose_second_dir_button, &QPushButton::clicked, this, [this] { _choose_second_dir(); });
    connect(clear_second_dir_button, &QPushButton::clicked, this, [this] {
        // The empty folder is shown before the store call. `_store_backup_settings` takes no
        // argument, so the new choice has to be in place when it runs; in the reverse order the
        // old folder could be written again.
        _show_second_dir(QString());
        _store_backup_settings();
    });
    // Like the journal box, this reacts to the user's choice only, so loading the settings does
    // not write them back.
    connect(backup_interval_combo, &QComboBox::activated, this, [this] { _store_backup_settings(); });
    // editingFinished comes on Enter or when the box loses focus. Typing 30 is therefore stored
    // once as 30, where valueChanged would by default report 3 first and store that too.
    for (QSpinBox* spin : {keep_daily_spin, keep_weekly_spin, keep_monthly_spin})
        connect(spin, &QSpinBox::editingFinished, this, [this] { _store_backup_settings(); });
    // `clicked` passes the state after the click and, unlike `toggled`, is not sent by setChecked.
    // Code can thus set or undo the tick without starting `_toggle_encryption` again.
    connect(encrypt_box, &QCheckBox::clicked, this, [this](bool on) { _toggle_encryption(on); });
    // The result is dropped on purpose: on false the user has already been told why, and no other
    // setting depends on it here.
    connect(change_password_button, &QPushButton::clicked, this, [this] { _ask_new_archive_password(); });
    connect(choose_dir_button, &QPushButton::clicked, this, [this] { _choose_backup_dir(); });
    connect(create_backup_button, &QPushButton::clicked, this, [this] { _create_backup(); });
    connect(export_button, &QPushButton::clicked, this, [this] { _export_database(); });
    connect(restore_button, &QPushButton::clicked, this, [this] { _restore_backup(); });
    connect(open_dir_button, &QPushButton::clicked, this, [this] { _open_backup_dir(); });
    return tab;
}
