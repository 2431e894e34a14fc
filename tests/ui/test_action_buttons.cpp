// Action buttons: icon choice, danger and unavailable looks, the deferred
// style, missing icon files.
#include "core/paths.h"
#include "ui/action_buttons.h"
#include "ui/compact.h"
#include "ui/styles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace action_look;

namespace {

// Copies the shipped icons into <root>/assets/icons.
void copy_icons(const QString& root)
{
    // The shipped icons are found through an environment variable, so the test does not depend on
    // the directory it is started from. The next line turns a wrong or unset variable into a clear
    // message, where the listing below would just come back empty.
    const QDir source(qEnvironmentVariable("KELVO_SOURCE_DIR") + QStringLiteral("/assets/icons"));
    QVERIFY2(source.exists(), "KELVO_SOURCE_DIR/assets/icons is missing");
    // QFile::copy does not make directories, so the target path has to exist before the loop runs.
    QDir(root).mkpath(QStringLiteral("assets/icons"));
    const QString target = QDir(root).filePath(QStringLiteral("assets/icons"));
    // QFile::copy also refuses to overwrite. A second run into the same root would fail here, so
    // the root has to be a fresh directory.
    for (const QString& name : source.entryList({QStringLiteral("*.svg")}, QDir::Files))
        QVERIFY(QFile::copy(source.filePath(name), QDir(target).filePath(name)));
}

// Renders an icon at the fixed button size and in one pixel format, so that two results can be
// compared pixel by pixel with ==. The pixmap is taken in the normal mode, which lets the icon of
// a disabled button be compared with the plain file too. A null icon gives a null image.
QImage icon_image(const QIcon& icon)
{
    return icon.pixmap(QSize(ICON_SIZE, ICON_SIZE)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// QColor::name() gives lower-case hex such as "#f3faef". The callers search the style sheet text
// with regard to case, and the sheets hold the colour in upper case.
QString background_of(ActionStyle style)
{
    return _action_colors(style).background.name().toUpper();
}

} // namespace

// The slots share one application root in a temporary directory: initTestCase fills it with the
// icons, and the icon lookup of the buttons follows it. Each _data slot supplies the rows of the
// slot it is named after. Button styling happens partly in the call and partly once the event loop
// runs, so several tests check both before and after a qWait(0).
class TestActionButtons : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void worked_examples_data();
    void worked_examples();
    void icon_key_rules_data();
    void icon_key_rules();
    void norm_folds_yo_and_case();
    void unavailable_button_is_grey_and_disabled();
    void caller_style_and_size_replaced_after_event_loop();
    void later_call_wins();
    void every_key_has_both_icon_files();
    void missing_icons_show_hint_text();
    void set_up_again_keeps_icon_size();

private:
    // Deletes its directory when the test object goes, so it has to live as long as the buttons of
    // the tests look for icons there.
    QTemporaryDir root_;
};

void TestActionButtons::initTestCase()
{
    QVERIFY(root_.isValid());
    // Comes before the first button is set up, because the icon files are looked up under this
    // root. missing_icons_show_hint_text changes nothing but the root and gets buttons without
    // icons.
    set_app_root_for_tests(root_.path());
    copy_icons(root_.path());
    // With the application style sheet in force, the painted colours show that the button's own
    // sheet prevails over it.
    qApp->setStyleSheet(QSS);
}

void TestActionButtons::cleanupTestCase()
{
    set_app_root_for_tests(QString());
}

void TestActionButtons::worked_examples_data()
{
    // The style travels as an int because a test data column needs a type known to the meta-object
    // system; worked_examples casts it back to ActionStyle.
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("enabled");

    const int green = int(ActionStyle::Green), red = int(ActionStyle::Red), yellow = int(ActionStyle::Yellow),
              grey = int(ActionStyle::Grey);
    // The file column names the variant that is drawn. The red rows expect the file ending in
    // _red, and the green, yellow and grey rows expect the plain one.
    QTest::newRow("create project") << "Створити проєкт" << "+" << "add.svg" << green << true;
    QTest::newRow("add client") << "Додати замовника" << "+" << "user_add.svg" << green << true;
    QTest::newRow("add actor") << "Додати підрядника" << "+" << "group_add.svg" << green << true;
    QTest::newRow("show active") << "Показати актуальні" << "" << "filter.svg" << green << true;
    QTest::newRow("show debtors") << "Показати боржників" << "" << "filter.svg" << green << true;
    QTest::newRow("show unpaid") << "Показати неоплачених" << "" << "filter.svg" << green << true;
    QTest::newRow("show all") << "Показати всі" << "" << "eye.svg" << green << true;
    QTest::newRow("show everybody") << "Показати всіх" << "" << "eye.svg" << green << true;
    QTest::newRow("complete") << "Завершити проєкт" << "✓" << "check.svg" << green << true;
    QTest::newRow("reopen") << "Повернути проєкт у роботу" << "↩" << "undo.svg" << green << true;
    QTest::newRow("add payment") << "Внести оплату" << "💳+" << "wallet_add.svg" << green << true;
    QTest::newRow("pay") << "Оплатити" << "wallet" << "wallet.svg" << green << true;
    // Same hint and icon as the row before. The added word "недоступно" alone makes the button
    // grey and disabled.
    QTest::newRow("pay unavailable") << "Оплатити недоступно" << "wallet" << "wallet.svg" << grey << false;
    QTest::newRow("cancel payment") << "Скасувати оплату" << "↺" << "wallet_return_red.svg" << red << true;
    // The hint ✕ is shared by the three delete rows, so the tooltip has to decide: "оплату" gives
    // the wallet, while a project or a document gives the trash can.
    QTest::newRow("delete payment") << "Видалити оплату" << "✕" << "wallet_red.svg" << red << true;
    QTest::newRow("delete project") << "Видалити проєкт" << "✕" << "trash_red.svg" << red << true;
    QTest::newRow("delete document") << "Видалити документ" << "✕" << "trash_red.svg" << red << true;
    // The hint 📂 also appears on the rows that open a document or a report. Here the folder in the
    // tooltip selects another icon and the yellow style.
    QTest::newRow("open folder") << "Відкрити папку проєкту" << "📂" << "folder_open.svg" << yellow << true;
    QTest::newRow("make folder") << "Створити папку проєкту" << "📁" << "folder_add.svg" << green << true;
    QTest::newRow("folder impossible") << "Папку проєкту неможливо створити" << "📁" << "wallet.svg" << grey << false;
    QTest::newRow("edit") << "Редагувати проєкт" << "✎" << "edit.svg" << green << true;
    QTest::newRow("invoice") << "Створити рахунок" << "🧾" << "invoice.svg" << green << true;
    QTest::newRow("act") << "Створити акт" << "📄" << "act.svg" << green << true;
    QTest::newRow("report") << "Згенерувати звіт" << "📊" << "report.svg" << green << true;
    QTest::newRow("open document") << "Відкрити документ" << "📂" << "open.svg" << green << true;
    QTest::newRow("open report") << "Відкрити звіт" << "📂" << "open.svg" << green << true;
    QTest::newRow("download") << "Скачати документ" << "↓" << "download.svg" << green << true;
    QTest::newRow("email") << "Надіслати документ на Email" << "✉" << "email.svg" << green << true;
}

void TestActionButtons::worked_examples()
{
    QFETCH(QString, tooltip);
    QFETCH(QString, hint);
    QFETCH(QString, file);
    QFETCH(int, style);
    QFETCH(bool, enabled);

    // Starts with a text, so that the empty text checked below proves that the call removed it.
    QPushButton button(QStringLiteral("old text"));
    QCOMPARE(set_action_button(&button, hint, tooltip), &button);

    // The key is the file name without its suffix and colour: "wallet_return_red.svg" loses four
    // characters, then "_red", and leaves "wallet_return". A danger button thus carries the same
    // key as a plain one.
    const QString key = file.chopped(4).remove(QStringLiteral("_red"));
    QCOMPARE(button.property("kelvo_action_icon").toString(), key);
    QCOMPARE(button.property("kelvo_action_button").toBool(), true);
    QCOMPARE(button.toolTip(), tooltip);
    // The hint is not shown while an icon is available, even when the row has one. It is the
    // fallback for a missing icon file.
    QCOMPARE(button.text(), QString());
    QCOMPARE(button.isEnabled(), enabled);

    // The icon on the button is the named file.
    QVERIFY(!button.icon().isNull());
    QCOMPARE(button.iconSize(), QSize(ICON_SIZE, ICON_SIZE));
    // Loaded straight from the file and compared as pixels, since QIcon has no equality of its
    // own.
    const QIcon expected(QDir(_icons_dir()).filePath(file));
    QCOMPARE(icon_image(button.icon()), icon_image(expected));

    // Read without a turn of the event loop: the style is in place as soon as the call returns,
    // and the deferred pass later applies it again.
    QCOMPARE(button.styleSheet(), _action_style_sheet(ActionStyle(style)));
    QVERIFY(button.styleSheet().contains(background_of(ActionStyle(style))));
    QVERIFY(button.styleSheet().contains(QStringLiteral("border-radius: 6px")));

    // Equal minimum and maximum mean a fixed size, so a layout can neither stretch nor squeeze the
    // button.
    QCOMPARE(button.minimumWidth(), DEFAULT_W);
    QCOMPARE(button.maximumWidth(), DEFAULT_W);
    QCOMPARE(button.minimumHeight(), DEFAULT_H);
    QCOMPARE(button.maximumHeight(), DEFAULT_H);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    // Tab reaches it; a click leaves the focus where it was.
    QCOMPARE(button.focusPolicy(), Qt::TabFocus);
    // A button that shows just an icon has no text for a screen reader to speak, so the tooltip
    // has to serve as its name.
    QCOMPARE(button.accessibleName(), tooltip);
}

void TestActionButtons::icon_key_rules_data()
{
    // Hint comes before tooltip here, in the order _icon_key takes them. The rows of
    // worked_examples_data have the tooltip first.
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("danger");

    // The pair with the next row shows the precedence: "Зберегти" alone gives save, but a plus in
    // the hint wins and gives add.
    QTest::newRow("plus hint beats save") << "+" << "Зберегти" << "add" << false;
    QTest::newRow("save without hint") << "" << "Зберегти" << "save" << false;
    QTest::newRow("full-width plus") << "＋" << "Щось інше" << "add" << false;
    // "add" is the key for a tooltip that matches no rule, so a button is not left without an
    // icon.
    QTest::newRow("nothing matches") << "" << "Щось інше" << "add" << false;
    // The words are looked for in the hint as well, even when the tooltip is empty.
    QTest::newRow("hint word counts") << "пошук" << "" << "search" << false;
    QTest::newRow("pay all") << "" << "Оплатити всі" << "wallet_check" << false;
    // A bare cancel has its own key and counts as danger. Cancelling a payment, in the worked
    // examples, gives wallet_return in place of it.
    QTest::newRow("plain cancel is danger") << "" << "Скасувати" << "cancel" << true;
    QTest::newRow("refresh") << "" << "Оновити список" << "refresh" << false;
    QTest::newRow("send") << "" << "Надіслати" << "send" << false;
    // The verb is that of the row before; the word for a letter moves the result from send to
    // email.
    QTest::newRow("letter is email") << "" << "Надіслати лист" << "email" << false;
    QTest::newRow("sort") << "" << "Сортування" << "sort" << false;
    QTest::newRow("settings") << "" << "Налаштування" << "settings" << false;
    QTest::newRow("print") << "" << "Друк" << "print" << false;
    QTest::newRow("attach") << "" << "Прикріпити файл" << "attach" << false;
    // The noun is not enough. "Замовник" falls back to add, and the verb in the next row is what
    // leads to user_add.
    QTest::newRow("client without add verb") << "" << "Замовник" << "add" << false;
    QTest::newRow("create client") << "" << "Створити замовника" << "user_add" << false;
    // Key and danger are decided apart: the payment picks the wallet, the delete verb makes it a
    // danger button.
    QTest::newRow("delete wins danger only") << "" << "Видалити оплату" << "wallet" << true;
    QTest::newRow("download via upload word") << "" << "Завантажити" << "download" << false;
    QTest::newRow("export of a list") << "" << "Експорт…" << "download" << false;
    // Blanks around the words and capital letters must not hide a match.
    QTest::newRow("upper case tooltip") << "" << "  ВИДАЛИТИ ПРОЄКТ " << "trash" << true;
}

void TestActionButtons::icon_key_rules()
{
    QFETCH(QString, hint);
    QFETCH(QString, tooltip);
    QFETCH(QString, key);
    QFETCH(bool, danger);
    QCOMPARE(_icon_key(hint, tooltip), key);
    // Reached once the key has matched, so the expected key passed here is also the one _icon_key
    // returned.
    QCOMPARE(_is_danger(key, tooltip), danger);
}

void TestActionButtons::norm_folds_yo_and_case()
{
    // Outer blanks go, the blank between the words stays, capitals become small and "ё" becomes
    // "е".
    QCOMPARE(_norm(QStringLiteral("  Ёлка ЁЖ ")), QStringLiteral("елка еж"));
    // "ё" in a tooltip reads as "е": "Зберёгти" still gives save.
    QCOMPARE(_icon_key(QString(), QStringLiteral("Зберёгти")), QStringLiteral("save"));
}

void TestActionButtons::unavailable_button_is_grey_and_disabled()
{
    QWidget host;
    host.resize(200, 100);
    auto* button = new QPushButton(&host);
    set_action_button(button, QString(), QStringLiteral("Оплатити недоступно"));
    button->move(10, 10);
    host.show();
    // The button is painted below, so its window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Gives the deferred styling its turn, so that the grab shows the final look.
    QTest::qWait(0);

    QVERIFY(!button->isEnabled());
    QCOMPARE(button->property("kelvo_action_icon").toString(), QStringLiteral("wallet"));
    QCOMPARE(button->text(), QString());
    // Painted grey: a point inside the border shows the grey background.
    const QImage image = button->grab().toImage();
    // Half the height keeps the sampled point away from the rounded corners, where the background
    // does not reach the edge.
    QCOMPARE(image.pixelColor(4, image.height() / 2).name().toUpper(), QStringLiteral("#F3F4F6"));

    // The same button is set up a second time. The call has to switch it on again explicitly,
    // since the earlier tooltip had disabled it.
    set_action_button(button, QString(), QStringLiteral("Оплатити"));
    QTest::qWait(0);
    QVERIFY(button->isEnabled());
    const QImage green = button->grab().toImage();
    QCOMPARE(green.pixelColor(4, green.height() / 2).name().toUpper(), QStringLiteral("#F3FAEF"));
}

void TestActionButtons::caller_style_and_size_replaced_after_event_loop()
{
    QPushButton button;
    set_action_button(&button, QStringLiteral("✕"), QStringLiteral("Видалити проєкт"));
    button.setStyleSheet(QStringLiteral("background: blue;"));
    button.setFixedSize(80, 40);
    // The caller's sheet is in force for the moment: nothing intercepts the change, and the
    // deferred pass is what puts the action style back.
    QCOMPARE(button.styleSheet(), QStringLiteral("background: blue;"));

    QTest::qWait(0);
    QCOMPARE(button.styleSheet(), _action_style_sheet(ActionStyle::Red));
    QCOMPARE(button.minimumSize(), QSize(DEFAULT_W, DEFAULT_H));
    QCOMPARE(button.maximumSize(), QSize(DEFAULT_W, DEFAULT_H));

    // A size given to the call is kept the same way.
    QPushButton wide;
    // Width and height given by the caller replace the defaults. Only the width is spoiled on the
    // next line, and the deferred pass must bring back 40 by 30, not the default size.
    set_action_button(&wide, QStringLiteral("+"), QStringLiteral("Створити проєкт"), 40, 30);
    wide.setFixedWidth(10);
    QTest::qWait(0);
    QCOMPARE(wide.minimumSize(), QSize(40, 30));
    QCOMPARE(wide.maximumSize(), QSize(40, 30));
}

void TestActionButtons::later_call_wins()
{
    QPushButton button;
    button.setCheckable(true);
    set_action_button(&button, QString(), QStringLiteral("Показати актуальні"));
    // Called before the event loop has run, so the first call's deferred work is still
    // outstanding. When it runs, it must not bring back the filter icon; that is why the key is
    // checked both before and after the wait.
    set_action_button(&button, QString(), QStringLiteral("Показати всі"));
    QCOMPARE(button.property("kelvo_action_icon").toString(), QStringLiteral("eye"));
    QTest::qWait(0);
    QCOMPARE(button.property("kelvo_action_icon").toString(), QStringLiteral("eye"));
    QCOMPARE(button.toolTip(), QStringLiteral("Показати всі"));

    // From red and disabled back to a plain green button.
    set_action_button(&button, QString(), QStringLiteral("Видалити недоступно"));
    QTest::qWait(0);
    QVERIFY(!button.isEnabled());
    // The tooltip holds both a delete verb and "недоступно", and unavailable wins: grey, not red.
    QCOMPARE(button.styleSheet(), _action_style_sheet(ActionStyle::Grey));
    set_action_button(&button, QString(), QStringLiteral("Оплатити"));
    QTest::qWait(0);
    QVERIFY(button.isEnabled());
    QCOMPARE(button.styleSheet(), _action_style_sheet(ActionStyle::Green));

    // Without the key property the style falls back to "add" (green).
    QPushButton bare;
    // Styled directly, without set_action_button, so no icon key has been stored on this button.
    bare.setToolTip(QStringLiteral("Щось"));
    _apply_action_style(&bare);
    QCOMPARE(bare.styleSheet(), _action_style_sheet(ActionStyle::Green));
}

void TestActionButtons::every_key_has_both_icon_files()
{
    const QStringList keys = {
        "wallet", "wallet_add", "wallet_return", "wallet_check", "trash",  "cancel",    "check",    "undo",
        "refresh", "edit",      "email",         "send",         "download", "folder_open", "folder_add", "open",
        "invoice", "act",       "report",        "eye",          "search", "filter",    "sort",     "user_add",
        "group_add", "add",     "save",          "settings",     "print",  "attach"};
    // Catches a key lost from the list by accident. Adding a key means changing this number, and
    // supplying two icon files for it.
    QCOMPARE(keys.size(), 30);
    for (const QString& key : keys) {
        for (bool danger : {false, true}) {
            const QString path = _icon_file_path(key, danger);
            QVERIFY2(QFile::exists(path), qPrintable(path));
            // A file can exist and still not be readable as an image, so each one is rendered as a
            // button would render it.
            const QImage image = icon_image(QIcon(path));
            QVERIFY2(!image.isNull(), qPrintable(path));
            // Something is drawn.
            bool drawn = false;
            // Stops at the first pixel more than half opaque. Faint edges do not count, so an icon
            // that renders as almost nothing fails.
            for (int y = 0; y < image.height() && !drawn; ++y)
                for (int x = 0; x < image.width() && !drawn; ++x)
                    drawn = qAlpha(image.pixel(x, y)) > 128;
            QVERIFY2(drawn, qPrintable(path));
        }
        // The two variants must differ in pixels, otherwise a danger button would look like a
        // plain one.
        QVERIFY(icon_image(QIcon(_icon_file_path(key, false))) != icon_image(QIcon(_icon_file_path(key, true))));
    }
}

void TestActionButtons::missing_icons_show_hint_text()
{
    QTemporaryDir empty_root;
    // An empty directory as root makes the icon files missing without touching the shared copies.
    set_app_root_for_tests(empty_root.path());
    struct Case {
        const char* hint;
        const char* tooltip;
    };
    const Case cases[] = {{"+", "Створити проєкт"}, {"✕", "Видалити проєкт"}, {"📂", "Відкрити папку проєкту"},
                          {"", "Показати всі"}};
    for (const Case& c : cases) {
        QPushButton button;
        set_action_button(&button, QString::fromUtf8(c.hint), QString::fromUtf8(c.tooltip));
        // The hint is taken over as it is. In the last case it is empty, so the button shows
        // neither text nor icon and has just its tooltip.
        QCOMPARE(button.text(), QString::fromUtf8(c.hint));
        QVERIFY(button.icon().isNull());
        QCOMPARE(button.toolTip(), QString::fromUtf8(c.tooltip));
    }
    // Qt Test runs the slots in the order of their declaration, so a later slot would otherwise
    // look for icons in a directory that is deleted when this one returns.
    set_app_root_for_tests(root_.path());
}

void TestActionButtons::set_up_again_keeps_icon_size()
{
    QWidget holder;
    auto* layout = new QHBoxLayout(&holder);
    auto* toggle = new QPushButton(&holder);
    toggle->setCheckable(true);
    set_action_button(toggle, QString(), QStringLiteral("Показати боржників"));
    layout->addWidget(toggle);
    apply_compact_ui(&holder);
    const QSize compact = toggle->iconSize();
    // Makes sure that the compact layout really shrank the icon. Without this the comparisons
    // below would pass even if the second call reset the size.
    QVERIFY(compact.width() < ICON_SIZE);
    set_action_button(toggle, QString(), QStringLiteral("Показати всіх"));
    QCOMPARE(toggle->property("kelvo_action_icon").toString(), QStringLiteral("eye"));
    QCOMPARE(toggle->iconSize(), compact);
    // The deferred pass of the second call has to leave the compact size alone too.
    QCoreApplication::processEvents();
    QCOMPARE(toggle->iconSize(), compact);
    // A fresh button starts at the full icon size.
    QPushButton fresh;
    set_action_button(&fresh, QString(), QStringLiteral("Показати всіх"));
    QCOMPARE(fresh.iconSize(), QSize(ICON_SIZE, ICON_SIZE));
}

// The generated main creates the QApplication that the widgets and qApp->setStyleSheet need. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestActionButtons)
#include "test_action_buttons.moc"
