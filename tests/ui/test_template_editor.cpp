/*
 * Drives the template editor dialog and its helper widgets through Qt Test, from opening a
 * client's stored template to reading back the PDF made from it. A fresh store and client are set
 * up before a test runs and dropped after it, while message boxes, table dialog answers and the
 * clipboard are process-wide state that the tests prepare themselves. Input goes in through button
 * clicks, menu actions, synthetic mouse and key events or direct calls, and results are read from
 * the text document, the repository or the rendered page. Table insertion takes a queued answer in
 * place of a modal dialog, so the answer has to be set before the insert is triggered. The last
 * test joins the whole path: edit, save, render, then measure text and ruled lines in the PDF.
 */
#include "core/template_text/html_paste.h"
#include "core/documents/pdf_documents.h"
#include "core/store/repository.h"
#include "core/template_text/shortcodes.h"
#include "support/temp_root.h"
#include "ui/dialogs/table_insert_dialog.h"
#include "ui/dialogs/template_editor_dialog.h"
#include "ui/message_box.h"
#include "ui/widgets/click_safe_spin_box.h"
#include "ui/widgets/shortcode_text_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextTable>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace pdf_documents;

namespace {

const QString CELL_BORDER = QStringLiteral("border:1.4px solid #000000;padding:4px;");

// Builds the same map that TableInsertDialog::values() returns. It serves both as the queued
// dialog answer and as the expected value in the defaults test, so its keys must match the
// dialog's exactly.
QVariantMap table_values(int rows, int cols, int width, const QString& alignment, bool borders)
{
    return {{"rows", rows}, {"cols", cols}, {"width_percent", width}, {"alignment", alignment}, {"borders_visible", borders}};
}

// Titles of a menu's entries; submenus by their title.
QStringList entry_texts(const QMenu* menu)
{
    QStringList texts;
    // Separators become "|" so that a comparison of the list also pins where the dividers stand.
    for (const QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

// Looks one level deep and returns null when no title matches. Both this and entry() dereference
// the menu they are given, so in a chained lookup the outer title has to exist.
QMenu* submenu(const QMenu* menu, const QString& title)
{
    for (const QAction* action : menu->actions()) {
        // An ordinary action with the same text is passed over, because it has no menu to return.
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    return nullptr;
}

// The whole text must match, so a shortcode entry is found by "code — description" and not by its
// code alone. Null means there is no such entry, which the callers that check it turn into a test
// failure.
QAction* entry(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Puts the cursor into a cell of the first table of the editor.
void put_cursor_in_cell(QTextEdit& edit, int row, int col)
{
    QTextTable* table = nullptr;
    for (QTextFrame* frame : edit.document()->rootFrame()->childFrames()) {
        // The cast yields null for a frame that is not a table, so after a loop without a match
        // the pointer is null and the check below catches it.
        if ((table = qobject_cast<QTextTable*>(frame)))
            break;
    }
    // QVERIFY returns from the enclosing function on failure, so this helper has to be void. A
    // failure is recorded here but leaves only the helper, not the test that called it.
    QVERIFY(table);
    edit.setTextCursor(table->cellAt(row, col).firstCursorPosition());
}

// Searches the direct children of the root frame, so a table nested in a cell is not found by
// itself. Null is a normal answer, which several tests use to show that no table was inserted.
QTextTable* first_table(const QTextDocument* doc)
{
    for (QTextFrame* frame : doc->rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            return table;
    }
    return nullptr;
}

// The box of a table as the editor finds its resize handle.
QRect table_box(const QTextEdit& edit, const QTextTable* table)
{
    // The box joins the caret rectangle at the start of the first cell with the one at the end of
    // the last cell. cursorRect() answers in viewport coordinates, so points taken from the box
    // can go straight to mouse events sent to the viewport.
    QTextCursor first(edit.document());
    first.setPosition(table->firstPosition());
    QTextCursor last(edit.document());
    last.setPosition(table->lastPosition());
    return edit.cursorRect(first).united(edit.cursorRect(last));
}

// Longest run of dark pixels on any row of an image: long runs are ruled
// lines (table borders); letters never make one.
int longest_dark_run(const QImage& image)
{
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            // One lighter pixel ends the run: dark, dark, light, dark gives a best of 2. A grey
            // level below 100 counts as dark, so a line edge softened by smoothing may still count
            // while a pale one breaks the run.
            run = qGray(image.pixel(x, y)) < 100 ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

} // namespace

// A slot whose name ends in _data fills a table for the slot of the same name without the suffix,
// and Qt Test runs that slot once per row. The two names must stay paired, as must the column
// names and the QFETCH variables.
class TestTemplateEditor : public QObject {
    Q_OBJECT

private:
    // Declared ahead of the repository, which is built on this object's connection. Members are
    // destroyed in reverse order, so the repository also goes first if cleanup() has not run.
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    qint64 client_id_ = 0;

    // textCursor() hands out a copy, so the selection reaches the editor only once the changed
    // cursor is set back.
    void select_all(QTextEdit& edit)
    {
        QTextCursor cursor = edit.textCursor();
        cursor.select(QTextCursor::Document);
        edit.setTextCursor(cursor);
    }

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and again for each row
    // of a data-driven one, so rows don't share stored templates.
    void init();
    void cleanup();

    void opens_default_as_text_and_saves_html();
    void cancel_stores_nothing();
    void dialog_layout_and_toolbar();
    void context_menu_outside_and_inside_tables();
    void shortcode_kinds_data();
    void shortcode_kinds();
    void shortcode_entry_copies_without_editing();
    void table_menu_actions_data();
    void table_menu_actions();
    void case_toggle();
    void bullets();
    void insert_table_and_borders_data();
    void insert_table_and_borders();
    void borders_without_table();
    void table_alignment();
    void drag_table_width_data();
    void drag_table_width();
    void handle_cursor_and_ordinary_press();
    void font_size_box_data();
    void font_size_box();
    void toolbar_follows_format();
    void paste_data();
    void paste();
    void paste_is_one_undo_step_and_loads_nothing();
    void table_dialog_defaults_and_limits_data();
    void table_dialog_defaults_and_limits();
    void spin_box_height();
    void template_renders_with_borders_and_values();
};

// Resets the static state before building the store, so a test that counts message boxes or queues
// a table answer starts from nothing left by the one before.
void TestTemplateEditor::init()
{
    MessageBox::set_test_mode(true);
    MessageBox::reset();
    TableInsertDialog::clear_answers_for_tests();
    // The temporary store has to come first, since the repository takes a reference to its
    // connection.
    studio_ = std::make_unique<TempStudio>();
    repo_ = std::make_unique<Repo>(*studio_->conn);
    // The editor is opened for a client, so a client must exist. Its id is kept for the dialogs,
    // the stored template lookups and the rendering.
    client_id_ = repo_->create_client({.display_name = QStringLiteral("Звук"), .company_name = QStringLiteral("ТОВ «Звук»")});
}

void TestTemplateEditor::cleanup()
{
    TableInsertDialog::clear_answers_for_tests();
    // The repository is released before the store whose connection it was built on. The other
    // order would leave it holding a dead connection.
    repo_.reset();
    studio_.reset();
}

void TestTemplateEditor::opens_default_as_text_and_saves_html()
{
    {
        // The inner scope destroys this dialog before the stored text is read and the template is
        // opened again, so the later checks see what was saved and not live editor state.
        TemplateEditorDialog dialog(*repo_, client_id_, QStringLiteral("invoice"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Шаблон рахунку"));
        QCOMPARE(dialog.editor()->toPlainText(), DEFAULT_INVOICE_TEMPLATE);
        // toPlainText() gives a newline for a line break inside a paragraph as well as for a
        // paragraph end, so the text alone can't tell them apart. The block count can: a template
        // with two newlines has to become three paragraphs.
        QCOMPARE(dialog.editor()->document()->blockCount(), DEFAULT_INVOICE_TEMPLATE.count(QLatin1Char('\n')) + 1);
        dialog.buttons()->button(QDialogButtonBox::Save)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    // The dialog was opened with "invoice" in lower case and the template is read back as
    // "INVOICE", so this passes only if both spellings lead to the same stored entry.
    const QString stored = repo_->get_client_document_template(client_id_, QStringLiteral("INVOICE"));
    QVERIFY(stored.contains(QLatin1String("<html"), Qt::CaseInsensitive));
    QVERIFY(stored.contains(QStringLiteral("[[DOC_NUMBER]]")));

    // The next opening reads it as HTML: the same lines, no markup as text.
    TemplateEditorDialog again(*repo_, client_id_, QStringLiteral(" Invoice "));
    // The type is given with blanks and mixed case this time, and must still lead to the saved
    // template. Equal plain text also shows that the trip through HTML added or lost no line.
    QCOMPARE(again.editor()->toPlainText(), DEFAULT_INVOICE_TEMPLATE);

    // The act template of the same client is still its own default.
    TemplateEditorDialog act(*repo_, client_id_, QStringLiteral(" act "));
    // The type " act " comes back as "ACT", trimmed and in upper case.
    QCOMPARE(act.doc_type(), QStringLiteral("ACT"));
    QCOMPARE(act.windowTitle(), QStringLiteral("Шаблон акту"));
    QCOMPARE(act.editor()->toPlainText(), DEFAULT_ACT_TEMPLATE);
}

void TestTemplateEditor::cancel_stores_nothing()
{
    // Changes the text before cancelling, so that there is something that could have been stored
    // by mistake.
    TemplateEditorDialog dialog(*repo_, client_id_, QStringLiteral("ACT"));
    dialog.editor()->setPlainText(QStringLiteral("змінено"));
    dialog.buttons()->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Cancelling with unsaved changes closes the dialog without asking anything.
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(repo_->get_client_document_template(client_id_, QStringLiteral("ACT")), DEFAULT_ACT_TEMPLATE);
    // The check above would also pass if a copy of the default had been stored, because the getter
    // returns the default for a client without a template. Reading the raw setting with "none" as
    // its fallback shows that no entry was written at all.
    QCOMPARE(repo_->get_app_setting(QStringLiteral("client_%1_act_template").arg(client_id_), QStringLiteral("none")),
             QStringLiteral("none"));
}

void TestTemplateEditor::dialog_layout_and_toolbar()
{
    TemplateEditorDialog dialog(*repo_, client_id_, QStringLiteral("INVOICE"));
    QCOMPARE(dialog.size(), QSize(1040, 760));
    auto* hint = dialog.findChild<QLabel*>(QStringLiteral("TemplateHint"));
    QVERIFY(hint);
    QVERIFY(hint->wordWrap());
    QCOMPARE(hint->text(), QStringLiteral("Редагуйте шаблон як у текстовому редакторі. Правою кнопкою миші відкрийте "
                                          "список шорткодів. Натискання по шорткоду копіює його в буфер."));
    QVERIFY(!dialog.toolbar()->isMovable());
    QVERIFY(dialog.editor()->acceptRichText());

    // Flattens the toolbar into strings so that order, captions, tooltips and checkable state are
    // compared at once. A checkable button captioned "Ж" with the tooltip "Жирний" becomes
    // "Ж:Жирний:toggle", and a button without a caption starts with "icon".
    QStringList items;
    for (QAction* action : dialog.toolbar()->actions()) {
        if (action->isSeparator()) {
            items << QStringLiteral("|");
            continue;
        }
        QWidget* widget = dialog.toolbar()->widgetForAction(action);
        // Widgets that are not tool buttons, here the font and size boxes, are identified by their
        // object name instead.
        if (auto* button = qobject_cast<QToolButton*>(widget))
            items << (button->text().isEmpty() ? QStringLiteral("icon") : button->text()) + QStringLiteral(":") +
                         button->toolTip() + (button->isCheckable() ? QStringLiteral(":toggle") : QString());
        else
            items << widget->objectName();
    }
    // A new button, a moved separator or a changed tooltip fails this comparison, so the list has
    // to be updated together with the toolbar.
    QCOMPARE(items, (QStringList{"TemplateFontBox", "TemplateSizeBox", "|", "Ж:Жирний:toggle", "К:Курсив:toggle",
                                 "Ч:Підкреслення:toggle", "Aa:Верхній / нижній регістр для виділеного тексту", "|",
                                 "icon:По лівому краю", "icon:По центру", "icon:По правому краю", "icon:На всю ширину", "|",
                                 "•:Список", "Таблиця:Вставити таблицю",
                                 "Межі таблиці:Показати або приховати межі поточної таблиці:toggle"}));
    QCOMPARE(dialog.font_box()->minimumWidth(), 170);
    QCOMPARE(dialog.size_box()->minimumWidth(), 72);
    QVERIFY(dialog.size_box()->isEditable());
    QStringList sizes;
    for (int i = 0; i < dialog.size_box()->count(); ++i)
        sizes << dialog.size_box()->itemText(i);
    QCOMPARE(sizes, (QStringList{"8", "9", "10", "11", "12", "14", "16", "18", "20", "24", "28", "36"}));

    // The drawn alignment icons: lines of the given lengths at the given rows.
    const struct {
        const char* name;
        int first_x;
        // The values describe the line drawn on pixel row 3 of a 26 pixel wide icon. Centred, a 16
        // pixel line starts at (26 - 16) / 2 = 5. Right-aligned it covers 7 to 22, ending where
        // the 20 pixel justified line that starts at 3 also ends.
        int first_length;
    } icons[] = {{"AlignLeftButton", 3, 16}, {"AlignCenterButton", 5, 16}, {"AlignRightButton", 7, 16}, {"AlignJustifyButton", 3, 20}};
    for (const auto& icon : icons) {
        auto* button = dialog.findChild<QToolButton*>(QString::fromLatin1(icon.name));
        QVERIFY(button);
        const QImage image = button->icon().pixmap(QSize(26, 18)).toImage();
        QCOMPARE(image.size(), QSize(26, 18));
        // The corner must be transparent, since the scan below takes any pixel with some opacity
        // as part of a line.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // Minus one stands for no painted pixel yet, so an empty row fails the comparison of the
        // start.
        int start = -1;
        int length = 0;
        for (int x = 0; x < 26; ++x) {
            if (image.pixelColor(x, 3).alpha() > 0) {
                if (start < 0)
                    start = x;
                // Counts painted pixels and not the distance from first to last, so a gap in the
                // line would make the length too short.
                ++length;
            }
        }
        QCOMPARE(start, icon.first_x);
        QCOMPARE(length, icon.first_length);
        QCOMPARE(image.pixelColor(start, 3).rgb(), QColor(0x4B, 0x55, 0x63).rgb());
    }
}

void TestTemplateEditor::context_menu_outside_and_inside_tables()
{
    ShortcodeTextEdit edit;
    edit.setPlainText(QStringLiteral("до таблиці"));
    QTextCursor cursor = edit.textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertTable(2, 2);

    QTextEdit plain;
    // The standard entries are read from a plain QTextEdit and not written out, so the test
    // doesn't depend on Qt's own wording. The caller owns the menu from
    // createStandardContextMenu(); the temporary pointer keeps it alive until entry_texts() has
    // copied the titles.
    const QStringList standard = entry_texts(std::unique_ptr<QMenu>(plain.createStandardContextMenu()).get());

    cursor.movePosition(QTextCursor::Start);
    edit.setTextCursor(cursor);
    // The start of the document lies in the paragraph before the table, so no table is current.
    QVERIFY(!edit.current_table());
    // The caller owns the built menu, hence the unique_ptr here and in the other tests.
    std::unique_ptr<QMenu> outside(edit._build_context_menu(QPoint(2, 2)));
    QCOMPARE(entry_texts(outside.get()), standard + QStringList{"Шорткоди"});

    // The menus are built for the same point (2, 2), before and after this move. What differs is
    // the text cursor, so it is the cursor that decides whether the table entries appear.
    put_cursor_in_cell(edit, 1, 1);
    QVERIFY(edit.current_table());
    std::unique_ptr<QMenu> inside(edit._build_context_menu(QPoint(2, 2)));
    QCOMPARE(entry_texts(inside.get()),
             standard + (QStringList{"Вставити", "Прив’язка тексту у таблиці", "|", "Шорткоди"}));
    QCOMPARE(entry_texts(submenu(inside.get(), QStringLiteral("Вставити"))),
             (QStringList{"Вставити стовпці зліва", "Вставити стовпці справа", "Вставити рядки вище", "Вставити рядки нижче"}));
    QCOMPARE(entry_texts(submenu(inside.get(), QStringLiteral("Прив’язка тексту у таблиці"))),
             (QStringList{"зліва", "центр", "справа"}));

    // Every shortcode in order, "code — description", in one sub-menu per
    // kind, each of which fits a 720 px screen (the one long list did not).
    QMenu* kinds = submenu(inside.get(), QStringLiteral("Шорткоди"));
    QVERIFY(kinds);
    QCOMPARE(entry_texts(kinds), QStringList(SHORTCODE_KINDS().cbegin(), SHORTCODE_KINDS().cend()));
    QCOMPARE(SHORTCODE_KINDS().size(), 6);
    QStringList codes;
    for (const QString& kind : SHORTCODE_KINDS()) {
        QMenu* group = submenu(kinds, kind);
        QVERIFY2(group, qPrintable(kind));
        // 60 pixels are kept back from the 720 pixel screen height, which leaves 660 for a
        // sub-menu.
        QVERIFY2(group->sizeHint().height() <= 720 - 60, qPrintable(kind));
        // Takes the part before the first " — ", which is the code, and checks that it is listed
        // under its own kind. A code placed in the wrong group fails here even though the total
        // would still be right.
        for (const QString& text : entry_texts(group))
            QCOMPARE(shortcode_kind(text.section(QStringLiteral(" — "), 0, 0)), kind);
        // Codes are collected group by group, so the positions checked below depend on the order
        // of the kinds and on the size of the groups before them.
        codes += entry_texts(group);
    }
    QVERIFY(kinds->sizeHint().height() <= 720 - 60);
    QCOMPARE(entry_texts(submenu(kinds, QStringLiteral("Для листів"))).size(), 2);
    QCOMPARE(entry_texts(submenu(kinds, QStringLiteral("Увесь документ"))).size(), 14);
    // Together with the kind check above, equal counts guard against a code that is in the list
    // but missing from the menus.
    QCOMPARE(codes.size(), 48);
    QCOMPARE(SHORTCODES().size(), 48);
    QCOMPARE(codes.first(), QStringLiteral("{doc_number} — Номер документа для шаблонів листів"));
    // The mail group holds 2 codes, at 0 and 1, so the whole-document group begins at 2 and, with
    // its 14 codes, ends at 15. The single-currency tables follow from 16 to 23 and the sections
    // begin at 24.
    QCOMPARE(codes.at(2), QStringLiteral("[[DOC_NUMBER]] — Номер рахунку або акту"));
    QCOMPARE(codes.at(15), QStringLiteral("[[TOTALS_WORDS_BY_CURRENCY]] — Підсумки по всіх валютах із прописом словами"));
    QCOMPARE(codes.at(16), QStringLiteral("[[PROJECTS_TABLE_UAH]] — Лише гривнева таблиця"));
    QCOMPARE(codes.at(23), QStringLiteral("[[PROJECTS_TABLE_CHF]] — Лише таблиця у франках"));
    QCOMPARE(codes.at(24), QStringLiteral("[[CURRENCY_SECTION_UAH]] — Повна гривнева секція"));
    QCOMPARE(codes.at(36), QStringLiteral("[[TOTAL_AMOUNT_CZK]] — Підсумок у чеських кронах числом"));
    QCOMPARE(codes.last(), QStringLiteral("[[TOTAL_AMOUNT_WORDS_CHF]] — Підсумок у франках прописом"));
}

void TestTemplateEditor::shortcode_kinds_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("kind");
    QTest::newRow("mail") << "{recipient_name}" << "Для листів";
    QTest::newRow("document") << "[[DOC_NUMBER]]" << "Увесь документ";
    // This code begins like the single-currency totals but ends in NUMBER, so matching on the
    // beginning alone would sort it wrongly. The same holds for the ALL row with the table codes.
    QTest::newRow("stem of a family, not a currency") << "[[TOTAL_AMOUNT_NUMBER]]" << "Увесь документ";
    QTest::newRow("table") << "[[PROJECTS_TABLE_PLN]]" << "Таблиця однієї валюти";
    QTest::newRow("all tables") << "[[PROJECTS_TABLE_ALL]]" << "Увесь документ";
    QTest::newRow("section") << "[[CURRENCY_SECTION_EUR]]" << "Секція однієї валюти";
    QTest::newRow("figure") << "[[TOTAL_AMOUNT_UAH]]" << "Підсумок однієї валюти числом";
    // It shares the beginning TOTAL_AMOUNT_ with the row above, so the longer form in words has to
    // be told apart from the figure.
    QTest::newRow("words") << "[[TOTAL_AMOUNT_WORDS_CHF]]" << "Підсумок однієї валюти прописом";
}

void TestTemplateEditor::shortcode_kinds()
{
    QFETCH(QString, code);
    QFETCH(QString, kind);
    QCOMPARE(shortcode_kind(code), kind);
}

void TestTemplateEditor::shortcode_entry_copies_without_editing()
{
    TemplateEditorDialog dialog(*repo_, client_id_, QStringLiteral("INVOICE"));
    ShortcodeTextEdit* edit = dialog.editor();
    // Puts other text on the clipboard first, so that a code left there by an earlier step can't
    // make the test pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("щось інше"));
    const QString before = edit->toHtml();
    // The undo count is compared as well as the HTML, because an edit that ends in the same text
    // would still leave an undo step behind.
    const int undo_steps = edit->document()->availableUndoSteps();

    std::unique_ptr<QMenu> menu(edit->_build_context_menu(QPoint(2, 2)));
    QAction* action = entry(submenu(submenu(menu.get(), QStringLiteral("Шорткоди")), QStringLiteral("Увесь документ")),
                            QStringLiteral("[[DOC_NUMBER]] — Номер рахунку або акту"));
    QVERIFY(action);
    // trigger() runs the action as a click would, without the menu having to be shown.
    action->trigger();

    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("[[DOC_NUMBER]]"));
    QCOMPARE(edit->toHtml(), before);
    QCOMPARE(edit->document()->availableUndoSteps(), undo_steps);
}

void TestTemplateEditor::table_menu_actions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<QPoint>("marker"); // where the text of cell (row 0, column 1) ends up (column, row)

    // The marker starts in row 0, column 1 of a 2 x 2 table. A column added to its left pushes it
    // to column 2, one added to its right leaves it at 1. Likewise a row above moves it to row 1
    // and a row below doesn't move it.
    QTest::newRow("columns left") << "Вставити стовпці зліва" << 2 << 3 << QPoint(2, 0);
    QTest::newRow("columns right") << "Вставити стовпці справа" << 2 << 3 << QPoint(1, 0);
    QTest::newRow("rows above") << "Вставити рядки вище" << 3 << 2 << QPoint(1, 1);
    QTest::newRow("rows below") << "Вставити рядки нижче" << 3 << 2 << QPoint(1, 0);
}

void TestTemplateEditor::table_menu_actions()
{
    QFETCH(QString, action);
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(QPoint, marker);

    ShortcodeTextEdit edit;
    QTextCursor cursor = edit.textCursor();
    // This pointer is used again after the action has run. Rows and columns are added to the same
    // table object, so it shows the new size.
    QTextTable* table = cursor.insertTable(2, 2);
    QTextCursor cell = table->cellAt(0, 1).firstCursorPosition();
    cell.insertText(QStringLiteral("М"));
    put_cursor_in_cell(edit, 0, 1);

    std::unique_ptr<QMenu> menu(edit._build_context_menu(QPoint(2, 2)));
    QAction* item = entry(submenu(menu.get(), QStringLiteral("Вставити")), action);
    QVERIFY(item);
    item->trigger();
    QCOMPARE(table->rows(), rows);
    QCOMPARE(table->columns(), cols);
    // The point holds column then row, while cellAt() takes row then column, so y comes first.
    QTextCursor at = table->cellAt(marker.y(), marker.x()).firstCursorPosition();
    // Selects one character from the start of the cell. In an empty cell, which is where a marker
    // in the wrong place would lead, this can't give the expected letter.
    at.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    QCOMPARE(at.selectedText(), QStringLiteral("М"));
}

void TestTemplateEditor::case_toggle()
{
    TemplateEditorDialog dialog(*repo_, client_id_, QStringLiteral("INVOICE"));
    ShortcodeTextEdit* edit = dialog.editor();
    auto* button = dialog.findChild<QToolButton*>(QStringLiteral("CaseButton"));
    QVERIFY(button);

    edit->setPlainText(QStringLiteral("Рахунок"));
    button->click(); // no selection: nothing happens
    QCOMPARE(edit->toPlainText(), QStringLiteral("Рахунок"));

    select_all(*edit);
    // Mixed case goes to upper case first, and text that is already all upper case goes to lower.
    // The second click comes without selecting again, so the first one has to leave the replaced
    // text selected.
    button->click();
    QCOMPARE(edit->toPlainText(), QStringLiteral("РАХУНОК"));
    button->click();
    QCOMPARE(edit->toPlainText(), QStringLiteral("рахунок"));

    // Over two paragraphs the break stays a break.
    edit->setPlainText(QStringLiteral("Акт\nдата"));
    select_all(*edit);
    button->click();
    QCOMPARE(edit->toPlainText(), QStringLiteral("АКТ\nДАТА"));
    // A line break inside one paragraph would give the same plain text, so the block count is what
    // proves that there are still two paragraphs.
    QCOMPARE(edit->document()->blockCount(), 2);
}

void TestTemplateEditor::bullets()
{
    TemplateEditorDialog dialog(*repo_, client_id_, QStringLiteral("INVOICE"));
    ShortcodeTextEdit* edit = dialog.editor();
    auto* button = dialog.findChild<QToolButton*>(QStringLiteral("BulletsButton"));
    QVERIFY(button);

    // Three lines cover three cases: blanks around the text are trimmed, the empty line gets a
    // bare bullet without a trailing blank, and the last one is simply prefixed.
    edit->setPlainText(QStringLiteral("  перший \n\nтретій"));
    select_all(*edit);
    button->click();
    QCOMPARE(edit->toPlainText(), QStringLiteral("• перший\n•\n• третій"));
    QCOMPARE(edit->document()->blockCount(), 3);
    QVERIFY(!first_table(edit->document())); // plain characters, no list structure
    QVERIFY(!edit->document()->firstBlock().textList());

    // Moving to the end drops the selection. Without one the button inserts "• " at the cursor and
    // leaves the line as it is, so the last line now carries two bullets.
    QTextCursor cursor = edit->textCursor();
    cursor.movePosition(QTextCursor::End);
    edit->setTextCursor(cursor);
    button->click();
    QVERIFY(edit->toPlainText().endsWith(QStringLiteral("• третій• ")));
}

void TestTemplateEditor::insert_table_and_borders_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("alignment");
    QTest::addColumn<bool>("borders");
    QTest::addColumn<int>("qt_alignment");

    QTest::newRow("3 x 2, half width, hidden borders") << 3 << 2 << 50 << "center" << false << int(Qt::AlignHCenter);
    QTest::newRow("defaults with borders") << 2 << 2 << 100 << "left" << true << int(Qt::AlignLeft);
    // One row, 20 columns and 20 percent are the ends of the ranges that the table dialog allows.
    QTest::newRow("right") << 1 << 20 << 20 << "right" << true << int(Qt::AlignRight);
}

void TestTemplateEditor::insert_table_and_borders()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, width);
    QFETCH(QString, alignment);
    QFETCH(bool, borders);
    QFETCH(int, qt_alignment);

    TemplateEditorDialog dialog(*repo_, client_id_, QStringLiteral("INVOICE"));
    ShortcodeTextEdit* edit = dialog.editor();
    auto* insert = dialog.findChild<QToolButton*>(QStringLiteral("InsertTableButton"));
    QVERIFY(insert);
    // The cursor of a newly opened dialog is not in a table, so the toggle is disabled until one
    // is inserted.
    QVERIFY(!dialog.borders_button()->isEnabled());

    TableInsertDialog::set_next_answer_for_tests(std::nullopt); // Cancel first: nothing changes
    insert->click();
    QVERIFY(!first_table(edit->document()));

    // The answer must be queued before the click, because the insert handler asks the dialog at
    // once.
    TableInsertDialog::set_next_answer_for_tests(table_values(rows, cols, width, alignment, borders));
    insert->click();
    // current_table() follows the text cursor, so a result here also shows that the cursor was
    // left inside the new table.
    QTextTable* table = edit->current_table();
    QVERIFY(table);
    QCOMPARE(table->rows(), rows);
    QCOMPARE(table->columns(), cols);
    const QTextTableFormat format = table->format();
    // Hidden borders are a border width of 0. Style and colour are checked for hidden borders too,
    // so that a later toggle brings back a solid black line.
    QCOMPARE(format.border(), borders ? 1.4 : 0.0);
    QCOMPARE(format.borderStyle(), QTextFrameFormat::BorderStyle_Solid);
    QCOMPARE(format.borderBrush().color(), QColor(Qt::black));
    QCOMPARE(format.cellPadding(), 4.0);
    QCOMPARE(format.cellSpacing(), 0.0);
    QCOMPARE(format.width().type(), QTextLength::PercentageLength);
    QCOMPARE(format.width().rawValue(), double(width));
    // The alignment can carry vertical flags too, so the horizontal part is masked out before the
    // comparison.
    QCOMPARE(int(format.alignment() & Qt::AlignHorizontal_Mask), qt_alignment);
    QVERIFY(dialog.borders_button()->isEnabled());
    QCOMPARE(dialog.borders_button()->isChecked(), borders);

    // The toggle inside the table flips the borders both ways.
    dialog.borders_button()->click();
    // A table inserted with borders goes 1.4, 0, 1.4 over the two clicks, and one without goes 0,
    // 1.4, 0.
    QCOMPARE(table->format().border(), borders ? 0.0 : 1.4);
    dialog.borders_button()->click();
    QCOMPARE(table->format().border(), borders ? 1.4 : 0.0);
    QCOMPARE(table->format().borderBrush().color(), QColor(Qt::black));
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestTemplateEditor::borders_without_table()
{
    TemplateEditorDialog dialog(*repo_, client_id_, QStringLiteral("INVOICE"));
    dialog.borders_button()->setChecked(true);
    // Outside a table the button is disabled and click() would do nothing, so the handler is
    // called directly. The button is checked first to show that the handler takes that state back.
    dialog._toggle_table_borders(true);
    // Exactly one message also means that setChecked() alone did not run the handler.
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().kind, QStringLiteral("information"));
    QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Таблиця"));
    QCOMPARE(MessageBox::shown().first().text, QStringLiteral("Поставте курсор всередину таблиці, щоб керувати межами."));
    QVERIFY(!dialog.borders_button()->isChecked());
}

void TestTemplateEditor::table_alignment()
{
    TemplateEditorDialog dialog(*repo_, client_id_, QStringLiteral("INVOICE"));
    ShortcodeTextEdit* edit = dialog.editor();
    edit->setPlainText(QStringLiteral("абзац"));
    // Without a current table the alignment goes to the paragraph at the cursor.
    dialog._apply_alignment(QStringLiteral("justify"));
    QCOMPARE(edit->document()->firstBlock().blockFormat().alignment(), Qt::AlignJustify);
    dialog._apply_alignment(QStringLiteral("right"));
    QCOMPARE(edit->document()->firstBlock().blockFormat().alignment(), Qt::AlignRight);

    TableInsertDialog::set_next_answer_for_tests(table_values(2, 2, 60, QStringLiteral("left"), true));
    dialog._insert_table();
    QTextTable* table = edit->current_table();
    QVERIFY(table);
    // With the cursor in a table the same call changes the table's own alignment and not that of
    // the text in its cell.
    dialog._apply_alignment(QStringLiteral("center"));
    QCOMPARE(int(table->format().alignment() & Qt::AlignHorizontal_Mask), int(Qt::AlignHCenter));
    dialog._apply_alignment(QStringLiteral("justify")); // a table goes left
    QCOMPARE(int(table->format().alignment() & Qt::AlignHorizontal_Mask), int(Qt::AlignLeft));
    // The first block still has the alignment set before the table was inserted, so centring and
    // justifying the table did not spill over to the text outside it.
    QCOMPARE(edit->document()->firstBlock().blockFormat().alignment(), Qt::AlignRight);

    // The context menu aligns the paragraph of the cell.
    std::unique_ptr<QMenu> menu(edit->_build_context_menu(QPoint(2, 2)));
    entry(submenu(menu.get(), QStringLiteral("Прив’язка тексту у таблиці")), QStringLiteral("центр"))->trigger();
    // Reads the block at the cursor, which is still in the cell. This is how text in a cell is
    // aligned, since the toolbar's alignment applies to the table there.
    QCOMPARE(edit->textCursor().blockFormat().alignment(), Qt::AlignHCenter);
}

void TestTemplateEditor::drag_table_width_data()
{
    QTest::addColumn<double>("start");     // percent; 0 for a fixed width
    QTest::addColumn<QList<int>>("moves"); // x changes from the press point
    QTest::addColumn<double>("expected");

    // In the 524 pixel viewport set up by the test, 500 pixels stand for 100 percent, so 100
    // pixels add 20 to the starting 50. The earlier move of 40 must not add up: a total of 140
    // would give 78.
    QTest::newRow("100 px right widens 50 to 70") << 50.0 << QList<int>{40, 100} << 70.0;
    QTest::newRow("far left stops at 20") << 50.0 << QList<int>{-2000} << 20.0;
    QTest::newRow("far right stops at 100") << 50.0 << QList<int>{2000} << 100.0;
    // The first move asks for 450 percent and is held at 100. The second is measured from the
    // press again, 50 pixels left of it, so the result is 50 - 10 = 40 and not 90.
    QTest::newRow("back and forth ends where the mouse is") << 50.0 << QList<int>{2000, -50} << 40.0;
    // A start of 0 makes the test use a fixed width of 300 pixels. The drag takes that as 100
    // percent, and 100 pixels to the left removes 20.
    QTest::newRow("fixed width starts as 100") << 0.0 << QList<int>{-100} << 80.0;
}

void TestTemplateEditor::drag_table_width()
{
    QFETCH(double, start);
    QFETCH(QList<int>, moves);
    QFETCH(double, expected);

    ShortcodeTextEdit edit;
    // Scroll bars are switched off because one appearing during the drag would narrow the viewport
    // and change the percentages.
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.resize(600, 400);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // The editor's frame takes part of its width, so the difference is added back. If a 600 pixel
    // editor has a 598 pixel viewport, it is resized to 526 to get 524.
    edit.resize(600 + 524 - edit.viewport()->width(), 400);
    // The new size may take effect only after events have been handled, so the comparison is
    // retried for a while.
    QTRY_COMPARE(edit.viewport()->width(), 524);

    QTextTableFormat format;
    format.setWidth(start > 0 ? QTextLength(QTextLength::PercentageLength, start)
                              : QTextLength(QTextLength::FixedLength, 300));
    format.setBorder(1);
    QTextCursor cursor = edit.textCursor();
    QTextTable* table = cursor.insertTable(2, 2, format);
    table->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("кінець"));
    // The text cursor starts in the first cell, far from the press in the last one, so a press
    // that moved it would change the position compared at the end.
    edit.setTextCursor(table->cellAt(0, 0).firstCursorPosition());
    const int cursor_before = edit.textCursor().position();

    const QRect box = table_box(edit, table);
    // Two pixels inside the lower right corner of the box, which is within reach of the resize
    // handle.
    const QPoint press(box.right() - 2, box.bottom() - 2);
    QCOMPARE(edit._table_at_handle(press), table);
    // Mouse events go to the viewport, since that is the widget in a scroll area that receives
    // them, and the box is in its coordinates.
    QTest::mousePress(edit.viewport(), Qt::LeftButton, {}, press);
    QVERIFY(edit._table_drag_active());
    QCOMPARE(edit.viewport()->cursor().shape(), Qt::SizeFDiagCursor);
    // Each offset is measured from the press point and not from the previous move, as in the data
    // table.
    for (const int dx : moves)
        QTest::mouseMove(edit.viewport(), press + QPoint(dx, 0));
    QTest::mouseRelease(edit.viewport(), Qt::LeftButton, {}, press + QPoint(moves.last(), 0));
    QVERIFY(!edit._table_drag_active());
    QCOMPARE(edit.viewport()->cursor().shape(), Qt::IBeamCursor);

    const QTextLength width = table->format().width();
    // Holds for the fixed-width row too: a drag turns any starting width into a percentage.
    QCOMPARE(width.type(), QTextLength::PercentageLength);
    QCOMPARE(width.rawValue(), expected);
    QCOMPARE(edit.textCursor().position(), cursor_before); // the press never moved the text cursor
}

void TestTemplateEditor::handle_cursor_and_ordinary_press()
{
    ShortcodeTextEdit edit;
    edit.resize(600, 400);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setPlainText(QStringLiteral("текст над таблицею"));
    QTextCursor cursor = edit.textCursor();
    cursor.movePosition(QTextCursor::End);
    QTextTableFormat format;
    format.setWidth(QTextLength(QTextLength::PercentageLength, 50));
    QTextTable* table = cursor.insertTable(2, 2, format);
    const QRect box = table_box(edit, table);
    const QPoint handle(box.right() - 2, box.bottom() - 2);

    // No button is held, so the changed cursor shape comes from hovering over the handle alone.
    QTest::mouseMove(edit.viewport(), handle);
    QCOMPARE(edit.viewport()->cursor().shape(), Qt::SizeFDiagCursor);
    QTest::mouseMove(edit.viewport(), QPoint(5, 5));
    QCOMPARE(edit.viewport()->cursor().shape(), Qt::IBeamCursor);
    QVERIFY(!edit._table_at_handle(QPoint(5, 5)));

    // A press away from the handle is an ordinary press: it moves the text
    // cursor and starts no drag.
    edit.setTextCursor(table->cellAt(1, 1).firstCursorPosition());
    // The text cursor was put in the last cell first. That current_table() is null after the click
    // proves the click moved it out of the table.
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!edit._table_drag_active());
    QVERIFY(!edit.current_table());
    QCOMPARE(table->format().width().rawValue(), 50.0);
}

void TestTemplateEditor::font_size_box_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("expected"); // the size of the text afterwards
    QTest::addColumn<QString>("shown");

    // A comma is accepted as the decimal sign, and the box afterwards shows the number with a
    // point.
    QTest::newRow("comma") << "10,5" << 10.5 << "10.5";
    QTest::newRow("point and blanks") << " 14.0 " << 14.0 << "14";
    // Text that is not a number, zero and negative numbers are all refused. The selection keeps
    // the 12 points set earlier in the test and the box goes back to showing 12.
    QTest::newRow("not a number") << "abc" << 12.0 << "12";
    QTest::newRow("zero") << "0" << 12.0 << "12";
    QTest::newRow("negative") << "-3" << 12.0 << "12";
}

void TestTemplateEditor::font_size_box()
{
    QFETCH(QString, typed);
    QFETCH(double, expected);
    QFETCH(QString, shown);

    TemplateEditorDialog dialog(*repo_, client_id_, QStringLiteral("INVOICE"));
    ShortcodeTextEdit* edit = dialog.editor();
    edit->setPlainText(QStringLiteral("розмір інше"));
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(0);
    // Selects "розмір", positions 0 to 6, and leaves "інше" outside, so that a size applied to the
    // whole text can be noticed.
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    // Setting the text from code takes effect at once, as the next check shows without Enter being
    // pressed. It gives the refused inputs a known size to keep.
    dialog.size_box()->setEditText(QStringLiteral("12"));
    QCOMPARE(edit->textCursor().charFormat().fontPointSize(), 12.0);

    // Typed as a user types it, then finished with Enter.
    QLineEdit* line = dialog.size_box()->lineEdit();
    line->selectAll();
    line->del();
    QTest::keyClicks(line, typed);
    QCOMPARE(line->text(), typed); // nothing rewrites the box while it is typed in
    QTest::keyClick(line, Qt::Key_Return);

    QTextCursor inside(edit->document());
    // Position 3 lies within the selected word and position 9, further down, within the other one.
    inside.setPosition(3);
    QCOMPARE(inside.charFormat().fontPointSize(), expected);
    QTextCursor outside(edit->document());
    outside.setPosition(9);
    // For the refused inputs the expected size is 12, which the text outside might have by itself,
    // so this comparison counts only for the accepted sizes.
    QVERIFY(outside.charFormat().fontPointSize() != expected || expected == 12.0);

    // Away and back: the box shows the size of the text at the cursor.
    cursor.setPosition(9);
    edit->setTextCursor(cursor);
    cursor.setPosition(3);
    edit->setTextCursor(cursor);
    QCOMPARE(dialog.size_box()->currentText(), shown);
}

void TestTemplateEditor::toolbar_follows_format()
{
    TemplateEditorDialog dialog(*repo_, client_id_, QStringLiteral("INVOICE"));
    ShortcodeTextEdit* edit = dialog.editor();
    edit->setHtml(QStringLiteral("<html><body><p>plain <b>bold</b> <i><u>both</u></i></p></body></html>"));
    // The plain text is "plain bold both", so "plain" covers 0 to 5, "bold" 6 to 10 and "both" 11
    // to 15. charFormat() describes the character before the cursor, and 3, 8 and 13 each lie
    // inside a word to avoid its edges.
    const auto cursor_at = [edit](int position) {
        QTextCursor cursor(edit->document());
        cursor.setPosition(position);
        edit->setTextCursor(cursor);
    };
    cursor_at(3);
    QVERIFY(!dialog.bold_button()->isChecked());
    QVERIFY(!dialog.italic_button()->isChecked());
    // The HTML names no size for the text, so the box is expected to fall back to the size of the
    // editor's own font.
    QCOMPARE(dialog.size_box()->currentText(), QString::number(edit->font().pointSizeF()));
    cursor_at(8);
    QVERIFY(dialog.bold_button()->isChecked());
    QVERIFY(!dialog.underline_button()->isChecked());
    cursor_at(13);
    QVERIFY(!dialog.bold_button()->isChecked());
    QVERIFY(dialog.italic_button()->isChecked());
    QVERIFY(dialog.underline_button()->isChecked());

    // Bold on a selection, then the toolbar reflects it; typing continues bold.
    QTextCursor selection(edit->document());
    selection.setPosition(0);
    selection.setPosition(5, QTextCursor::KeepAnchor);
    edit->setTextCursor(selection);
    dialog.bold_button()->click();
    // A separate cursor reads the format, so the selection in the editor stays as it is for the
    // steps that follow.
    QTextCursor probe(edit->document());
    probe.setPosition(2);
    QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));
    QVERIFY(dialog.bold_button()->isChecked());

    // The font box sets the family of the selection.
    dialog._apply_font_family(QStringLiteral("DejaVu Serif"));
    probe.setPosition(2);
    // Compares the family name kept in the text's format, not the font that ends up being drawn.
    QCOMPARE(probe.charFormat().fontFamilies().toStringList(), QStringList{"DejaVu Serif"});
    QVERIFY(!dialog.borders_button()->isEnabled());
}

void TestTemplateEditor::paste_data()
{
    QTest::addColumn<QStringList>("formats");
    // Runs parallel to the formats: the payload at index i is set under the format at index i, so
    // both lists need the same length.
    QTest::addColumn<QList<QByteArray>>("payloads");
    QTest::addColumn<QString>("text");      // plain text offered besides
    QTest::addColumn<QString>("expected");  // plain text of the result
    QTest::addColumn<bool>("table");        // a bordered table was inserted

    // Its table and first cell ask for no border, and it carries office-only markup and a red text
    // colour. The test checks that borders are added, the office markup is gone and the colour is
    // kept.
    const QString office = QStringLiteral(
        "<table border=0 cellpadding=0 style='border-collapse:separate;width:200pt'>"
        "<tr><td style='border:none;padding:0;color:red'>Послуга<o:p></o:p></td>"
        "<td class=xl65 style=\"mso-line-height-rule:exactly;border:.5pt solid windowtext\">1500</td></tr></table>");
    const QByteArray pre = "<html><body><!--StartFragment-->";
    const QByteArray post = "<!--EndFragment--></body></html>";
    // Wraps a fragment in the header of the Windows clipboard HTML format. The shifts falsify the
    // start or end offset by that many bytes, and start_text replaces the start offset altogether;
    // without them the offsets are exact.
    const auto windows = [&](const QString& fragment, qint64 shift_start, qint64 shift_end, const QByteArray& start_text = {}) {
        const QByteArray head_form = "Version:0.9\r\nStartHTML:0000000000\r\nEndHTML:0000000000\r\n"
                                     "StartFragment:%1\r\nEndFragment:%2\r\n";
        // Offsets are in bytes, so the fragment is encoded before it is measured. A Cyrillic
        // letter takes two bytes in UTF-8, and counting characters would place the end too early.
        const QByteArray frag = fragment.toUtf8();
        // The offsets count from the start of the header, whose length includes the offsets
        // themselves. Padding them to ten digits fixes that length, so it can be measured with
        // zeros before the real numbers are known.
        const qint64 head = QByteArray(head_form).replace("%1", "0000000000").replace("%2", "0000000000").size();
        const qint64 start = head + pre.size() + shift_start;
        const qint64 end = head + pre.size() + frag.size() + shift_end;
        QByteArray header = head_form;
        header.replace("%1", start_text.isEmpty() ? QByteArray::number(start).rightJustified(10, '0') : start_text);
        header.replace("%2", QByteArray::number(end).rightJustified(10, '0'));
        return header + pre + frag + post;
    };
    const QString win = QString::fromLatin1(html_paste::MIME_WINDOWS_HTML);

    // The plain text offered alongside has a tab between the values, while cells read from the
    // document are parted by a newline. The expected newline therefore shows that the HTML was
    // used.
    QTest::newRow("office table, Windows format")
        << QStringList{win} << QList<QByteArray>{windows(office, 0, 0)} << "Послуга\t1500" << "Послуга\n1500" << true;
    QTest::newRow("browser selection")
        << QStringList{"text/html"}
        << QList<QByteArray>{pre + "<p>Рахунок <b>№</b> [[DOC_NUMBER]]</p>" + post} << QString()
        << "Рахунок № [[DOC_NUMBER]]" << false;
    QTest::newRow("offsets past the end read the markers")
        << QStringList{win} << QList<QByteArray>{windows(office, 0, 999999)} << QString() << "Послуга\n1500" << true;
    QTest::newRow("negative offset reads the markers")
        << QStringList{win} << QList<QByteArray>{windows(office, 0, 0, "-0000000001")} << QString() << "Послуга\n1500" << true;
    // The number is ten times 2 to the power of 64, so arithmetic that silently wrapped at 64 bits
    // would read it as 0. At 21 digits it also lengthens the header by 11 bytes, so the end offset
    // no longer fits either.
    QTest::newRow("offsets larger than 64 bits")
        << QStringList{win} << QList<QByteArray>{windows(office, 0, 0, "184467440737095516160")} << QString()
        << "Послуга\n1500" << true;
    QTest::newRow("plain text only") << QStringList{} << QList<QByteArray>{} << "просто\nтекст" << "просто\nтекст" << false;
    // Two continuation bytes without a lead byte are not valid UTF-8. They are expected to come
    // through one to one, as U+0098 and U+0081.
    QTest::newRow("bytes of no encoding but Latin-1")
        << QStringList{win} << QList<QByteArray>{QByteArray("<p>\x98\x81</p>")} << QString()
        << QStringLiteral("\u0098\u0081") << false;
    // Once the comment and the image are dropped the HTML has no content left, so the plain text
    // offered with it is pasted instead.
    QTest::newRow("only an image: its plain text")
        << QStringList{"text/html"} << QList<QByteArray>{QByteArray("<!-- x --><img src=\"/etc/hosts\">")}
        << "картинка" << "картинка" << false;
    // An unclosed comment must not swallow the rest of the text. Its opening mark goes, and the
    // blank after it stays between the two words.
    QTest::newRow("comment that never ends")
        << QStringList{"text/html"} << QList<QByteArray>{QByteArray("<p>видно<!-- і це</p>")} << QString()
        << "видно і це" << false;
}

void TestTemplateEditor::paste()
{
    QFETCH(QStringList, formats);
    QFETCH(QList<QByteArray>, payloads);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, table);

    auto* data = new QMimeData;
    // Plain text is offered only where the row has some, so in the other rows canPaste() has to
    // recognise the HTML format by itself.
    if (!text.isEmpty())
        data->setText(text);
    for (int i = 0; i < formats.size(); ++i)
        data->setData(formats.at(i), payloads.at(i));
    // The clipboard takes ownership of the data, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(data);

    ShortcodeTextEdit edit;
    QVERIFY(edit.canPaste());
    edit.paste();
    // Trimmed because a table leaves empty paragraphs around it, which show up as newlines at the
    // ends of the text.
    QCOMPARE(edit.toPlainText().trimmed(), expected);
    QVERIFY(!edit.toHtml().contains(QLatin1String("<img")));
    QTextTable* pasted = first_table(edit.document());
    QCOMPARE(pasted != nullptr, table);
    if (table) {
        const QString html = edit.toHtml();
        QVERIFY(!html.contains(QLatin1String("o:p")));
        QVERIFY(!html.contains(QLatin1String("mso-line-height-rule")));
        // Every cell prints with a black border.
        for (int r = 0; r < pasted->rows(); ++r) {
            for (int c = 0; c < pasted->columns(); ++c) {
                const QTextTableCellFormat cell = pasted->cellAt(r, c).format().toTableCellFormat();
                // This includes the first cell, which asked for no border at all.
                QVERIFY(cell.topBorder() > 0);
                QCOMPARE(cell.topBorderBrush().color(), QColor(Qt::black));
            }
        }
        // The office program's red text colour survives.
        QTextCursor first = pasted->cellAt(0, 0).firstCursorPosition();
        // charFormat() describes the character before the cursor, so the cursor has to step past
        // the first letter to read that letter's colour.
        first.movePosition(QTextCursor::NextCharacter);
        QCOMPARE(first.charFormat().foreground().color(), QColor(Qt::red));
    }
}

void TestTemplateEditor::paste_is_one_undo_step_and_loads_nothing()
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("logo.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The picture really exists on disk, so a missing image later means that it was not loaded and
    // not that there was nothing to load.
    QVERIFY(image.save(png));

    auto* data = new QMimeData;
    // The file is referred to in three ways: as a file URL in an image, as the same URL in a
    // cell's background style, and as a bare path. The two-argument arg() fills both markers in
    // one pass, so a percent sign in the path can't be taken for a marker.
    data->setHtml(QStringLiteral("<table><tr><td>a<img src=\"%1\"></td><td style=\"background-image:url(%1)\">b</td></tr>"
                                 "</table><p><img src=\"%2\" width=8 height=8>c</p>")
                      .arg(QUrl::fromLocalFile(png).toString(), png));
    QGuiApplication::clipboard()->setMimeData(data);

    ShortcodeTextEdit edit;
    edit.setPlainText(QStringLiteral("до "));
    QTextCursor cursor = edit.textCursor();
    cursor.movePosition(QTextCursor::End);
    edit.setTextCursor(cursor);
    edit.paste();
    edit.show();
    edit.document()->size(); // laid out: pictures would be loaded now
    QVERIFY(edit.toPlainText().contains(QStringLiteral("c")));
    QVERIFY(!edit.toHtml().contains(QLatin1String("<img")));
    // resource() tries to load what is not cached yet, so this is a direct request for the
    // picture. An empty answer for the URL and for the bare path shows that loading is refused and
    // not just left undone.
    QVERIFY(edit.document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(png)).isNull());
    QVERIFY(edit.document()->resource(QTextDocument::ImageResource, QUrl(png)).isNull());
    // A single undo has to remove the table and the paragraph after it together, leaving the text
    // that was there before the paste.
    edit.undo();
    QCOMPARE(edit.toPlainText(), QStringLiteral("до "));
}

void TestTemplateEditor::table_dialog_defaults_and_limits_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");

    QTest::newRow("rows") << "TableRowsBox" << 2 << 1 << 50;
    QTest::newRow("columns") << "TableColsBox" << 2 << 1 << 20;
    // The width starts at its maximum, so clicking up must change nothing, while the two counts
    // have room in both directions.
    QTest::newRow("width") << "TableWidthBox" << 100 << 20 << 100;
}

void TestTemplateEditor::table_dialog_defaults_and_limits()
{
    QFETCH(QString, box);
    QFETCH(int, initial);
    QFETCH(int, minimum);
    QFETCH(int, maximum);

    TableInsertDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Таблиця"));
    QCOMPARE(dialog.size(), QSize(360, 220));
    QCOMPARE(dialog.values(), table_values(2, 2, 100, QStringLiteral("left"), true));
    QCOMPARE(dialog.width_box()->spin_box()->suffix(), QStringLiteral(" %"));
    QStringList alignments;
    // Joins the visible label with the data behind it, since it is the data, such as "left", that
    // ends up in the values map.
    for (int i = 0; i < dialog.alignment_box()->count(); ++i)
        alignments << dialog.alignment_box()->itemText(i) + QStringLiteral("=") + dialog.alignment_box()->itemData(i).toString();
    QCOMPARE(alignments, (QStringList{"По лівому краю=left", "По центру=center", "По правому краю=right"}));
    QCOMPARE(dialog.borders_box()->text(), QStringLiteral("Видимі межі таблиці"));

    // Found by object name, so one test body serves the three boxes.
    auto* spin = dialog.findChild<ClickSafeSpinBox*>(box);
    QVERIFY(spin);
    QCOMPARE(spin->value(), initial);
    QCOMPARE(spin->up_button()->toolTip(), QStringLiteral("Збільшити на 1"));
    QCOMPARE(spin->down_button()->toolTip(), QStringLiteral("Зменшити на 1"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Five clicks more than the maximum are enough from any starting value and also press against
    // the limit. Rows go from 2 to 50 in 48 clicks, and the other 7 must have no effect.
    for (int i = 0; i < maximum + 5; ++i)
        QTest::mouseClick(spin->up_button(), Qt::LeftButton);
    QCOMPARE(spin->value(), maximum);
    QTest::mouseClick(spin->down_button(), Qt::LeftButton);
    QCOMPARE(spin->value(), maximum - 1);
    // Width has the longest way down, from 99 to 20 in 79 clicks, which the 105 clicks cover.
    for (int i = 0; i < maximum + 5; ++i)
        QTest::mouseClick(spin->down_button(), Qt::LeftButton);
    QCOMPARE(spin->value(), minimum);

    // Typed values go through the field; the values map follows.
    spin->setValue(maximum + 100);
    // A value beyond the range is held at the maximum and not refused.
    QCOMPARE(spin->value(), maximum);
    dialog.alignment_box()->setCurrentIndex(2);
    dialog.borders_box()->setChecked(false);
    const QVariantMap values = dialog.values();
    QCOMPARE(values.value("alignment").toString(), QStringLiteral("right"));
    QCOMPARE(values.value("borders_visible").toBool(), false);
}

void TestTemplateEditor::spin_box_height()
{
    ClickSafeSpinBox box;
    box.setRange(1, 9);
    box.setButtonSymbols(QAbstractSpinBox::UpDownArrows); // has no effect
    QCOMPARE(box.spin_box()->buttonSymbols(), QAbstractSpinBox::NoButtons);
    QCOMPARE(box.up_button()->text(), QStringLiteral("▲"));
    QCOMPARE(box.down_button()->text(), QStringLiteral("▼"));
    QVERIFY(box.up_button()->autoRepeat());
    box.setFixedHeight(24);
    QCOMPARE(box.height(), 24);
    QCOMPARE(box.spin_box()->minimumHeight(), 24);
    // Two pixels less than the box: 24 - 2 = 22. The width stays 18.
    QCOMPARE(box.up_button()->minimumSize(), QSize(18, 22));
    QCOMPARE(box.down_button()->maximumSize(), QSize(18, 22));
    box.setFixedHeight(10);
    // 10 - 2 would be 8, but a button doesn't get lower than 16 pixels.
    QCOMPARE(box.up_button()->minimumSize(), QSize(18, 16));
    QVERIFY(box.lineEdit());
    box.setValue(9);
    box.stepUp();
    // Stepping up at the top of the range stays there and does not wrap round to 1.
    QCOMPARE(box.value(), 9);
}

void TestTemplateEditor::template_renders_with_borders_and_values()
{
    // The PDF is read back with two external tools. Where either one is missing the test is
    // skipped, since a failure would say nothing about the rendering.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        QSKIP("poppler-utils (pdftotext, pdftoppm) are needed to read the PDF");

    // The user writes a bold heading, copies a shortcode from the menu and
    // pastes it, and adds a table with borders; then saves.
    const auto edit_and_save = [this](bool borders) {
        TemplateEditorDialog dialog(*repo_, client_id_, QStringLiteral("INVOICE"));
        ShortcodeTextEdit* edit = dialog.editor();
        // The dialog opens with the default or with what the previous call saved, so the text is
        // cleared to start each run from the same state.
        edit->clear();
        // With nothing selected the toggle sets the format for what is inserted next. The second
        // click turns it off again, so the heading is bold and the shortcode is not.
        dialog.bold_button()->click();
        edit->insertPlainText(QStringLiteral("Рахунок № "));
        dialog.bold_button()->click();
        std::unique_ptr<QMenu> menu(edit->_build_context_menu(QPoint(2, 2)));
        entry(submenu(submenu(menu.get(), QStringLiteral("Шорткоди")), QStringLiteral("Увесь документ")), QStringLiteral("[[DOC_NUMBER]] — Номер рахунку або акту"))
            ->trigger();
        // Pastes what the menu action has just put on the clipboard, so nothing else may write to
        // the clipboard in between.
        edit->paste();
        QTextCursor cursor = edit->textCursor();
        cursor.movePosition(QTextCursor::End);
        // Starts a new paragraph so that the table comes after the heading line and not within it.
        cursor.insertBlock();
        edit->setTextCursor(cursor);
        TableInsertDialog::set_next_answer_for_tests(table_values(2, 2, 100, QStringLiteral("left"), borders));
        dialog._insert_table();
        QTextTable* table = edit->current_table();
        table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("Постачальник"));
        table->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("[[CREATED_DATE]]"));
        dialog.buttons()->button(QDialogButtonBox::Save)->click();
        return dialog.result() == QDialog::Accepted;
    };

    // Reads the template from the repository on each call, so it renders whatever was saved last.
    // A save therefore has to come before the render it is meant for.
    const auto render = [this](const QString& number) {
        TemplatedDocumentArgs args{.doc_type = QStringLiteral("INVOICE"),
                                   .doc_number = number,
                                   .created_date = QStringLiteral("05.03.2025"),
                                   .client = repo_->get_client(client_id_),
                                   .projects = {},
                                   .supplier_requisites_text = QString(),
                                   .template_text = repo_->get_client_document_template(client_id_, QStringLiteral("INVOICE"))};
        return build_templated_client_document_pdf(args).file_path;
    };

    const auto text_of = [](const QString& pdf) {
        QProcess process;
        // The final "-" sends the text to standard output, where it is read as UTF-8.
        process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };

    const auto picture_of = [](const QString& pdf) {
        // The directory is deleted when the lambda returns. The image is already read into memory
        // by then, so the returned copy doesn't need the file.
        QTemporaryDir out;
        const QString prefix = out.filePath(QStringLiteral("page"));
        QProcess process;
        // With -singlefile the tool writes one page to the prefix plus ".png", without a page
        // number in the name. If it fails there is no file and the image is null, which the
        // callers check or would notice as a run of 0.
        process.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                                  QStringLiteral("-singlefile"), pdf, prefix});
        process.waitForFinished(60000);
        return QImage(prefix + QStringLiteral(".png"));
    };

    QVERIFY(edit_and_save(true));
    const QString stored = repo_->get_client_document_template(client_id_, QStringLiteral("INVOICE"));
    QVERIFY(stored.contains(QStringLiteral("[[DOC_NUMBER]]")));
    const QString with_borders = render(QStringLiteral("Р-0042"));
    const QString text = text_of(with_borders);
    QVERIFY2(text.contains(QStringLiteral("Рахунок № Р-0042")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Постачальник")));
    QVERIFY(text.contains(QStringLiteral("05.03.2025")));
    // No opening bracket pair may remain, so both shortcodes were replaced.
    QVERIFY(!text.contains(QStringLiteral("[[")));
    const QImage bordered = picture_of(with_borders);
    QVERIFY(!bordered.isNull());

    // The same template with hidden borders: no ruled lines at all, so the
    // lines above are the table's borders.
    QVERIFY(edit_and_save(false));
    const QImage plain = picture_of(render(QStringLiteral("Р-0043")));
    QVERIFY(!plain.isNull());
    const int page_width = bordered.width();
    // The table is 100 percent wide, so its rules should cross most of the page. On a page 480
    // pixels wide, the bordered version needs a run above 240 and the plain one has to stay below
    // 60.
    QVERIFY2(longest_dark_run(bordered) > page_width / 2, qPrintable(QString::number(longest_dark_run(bordered))));
    QVERIFY2(longest_dark_run(plain) < page_width / 8, qPrintable(QString::number(longest_dark_run(plain))));

    // A table copied from an office program with border=0 and "border:none"
    // cells prints ruled once pasted and saved: its cells carry the borders.
    {
        auto* data = new QMimeData;
        data->setHtml(QStringLiteral("<html><body><!--StartFragment--><table border=0 width=\"100%\" style='mso-padding-alt:0'><tr>"
                                     "<td style='border:none'>Послуга</td><td style='border:none'>[[PROJECT_PRICE]]</td>"
                                     "</tr></table><!--EndFragment--></body></html>"));
        QGuiApplication::clipboard()->setMimeData(data);
        TemplateEditorDialog dialog(*repo_, client_id_, QStringLiteral("INVOICE"));
        dialog.editor()->clear();
        dialog.editor()->paste();
        // Where the cursor stands after a paste is left open, so a table anywhere at the top level
        // of the document is accepted as well.
        QVERIFY(dialog.editor()->current_table() || first_table(dialog.editor()->document()));
        dialog.buttons()->button(QDialogButtonBox::Save)->click();
    }
    const QString pasted_pdf = render(QStringLiteral("Р-0044"));
    const QString pasted_text = text_of(pasted_pdf);
    QVERIFY2(pasted_text.contains(QStringLiteral("Послуга")), qPrintable(pasted_text));
    // No projects are passed to the renderer, so the price shortcode is filled with zero.
    QVERIFY(pasted_text.contains(QStringLiteral("0.00")));
    const QImage pasted = picture_of(pasted_pdf);
    QVERIFY2(longest_dark_run(pasted) > page_width / 2, qPrintable(QString::number(longest_dark_run(pasted))));
}

// QTEST_MAIN creates the QApplication that the widgets need and runs the slots. The .moc include
// after it is required because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestTemplateEditor)
#include "test_template_editor.moc"
