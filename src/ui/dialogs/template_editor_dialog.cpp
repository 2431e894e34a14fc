/*
 * Shows a client's document template in a rich text editor under a formatting toolbar and writes
 * it back to the repository as HTML. Control runs both ways: toolbar signals call the `_apply_*`,
 * `_insert_*` and `_toggle_*` methods, which change the document, while each cursor move calls
 * `_update_toolbar_state`, which copies the format at the cursor into the toolbar. That second
 * path blocks the widgets' signals, or showing a format would also apply it. The widgets must all
 * exist before the template is loaded, because loading and the state update use them without null
 * checks.
 */
#include "ui/dialogs/template_editor_dialog.h"

#include "core/errors.h"
#include "ui/dialogs/table_insert_dialog.h"
#include "ui/message_box.h"
#include "ui/widgets/shortcode_text_edit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextTable>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Shared by `_insert_table` and `_toggle_table_borders`, so a border hidden and shown again keeps
// its width. `_update_toolbar_state` counts any width above 0 as visible.
constexpr double VISIBLE_BORDER = 1.4;

// The selectors match the toolbar by its object name, so the styles apply only while
// `_build_toolbar` names it `TemplateToolbar`.
const char* const TOOLBAR_STYLE =
    "QToolBar#TemplateToolbar { background: #F8FAFC; border: 1px solid #D5D9DE; border-radius: 6px;"
    " padding: 4px; spacing: 3px; }"
    "QToolBar#TemplateToolbar QToolButton { min-width: 28px; min-height: 24px; padding: 4px 6px;"
    " border-radius: 4px; border: 1px solid transparent; background: transparent; }"
    "QToolBar#TemplateToolbar QToolButton:hover { background: #EBEBEB; border: 1px solid #D7D7D7; }"
    "QToolBar#TemplateToolbar QToolButton:checked { background: #A0CFFF; border: 1px solid #8EBCEB; }"
    "QToolBar#TemplateToolbar QComboBox { min-height: 26px; }";

// Four horizontal lines on a transparent 26 x 18 image: the alignment icons.
QIcon alignment_icon(const QString& alignment)
{
    constexpr int width = 26;
    constexpr int heights[] = {3, 7, 11, 15};
    constexpr int lengths[] = {16, 20, 14, 18};
    QPixmap pixmap(width, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(QColor(0x4B, 0x55, 0x63));
    pen.setWidth(2);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    for (int i = 0; i < 4; ++i) {
        int length = lengths[i];
        int x = 3;
        // The first line, 16 long, runs from x = 3 to 19 on the left, from (26 - 16) / 2 = 5 to 21
        // in the centre, and from 26 - 16 - 3 = 7 to 23 on the right. For "justify" every line
        // runs from 3 to 23.
        if (alignment == QLatin1String("center"))
            x = (width - length) / 2;
        else if (alignment == QLatin1String("right"))
            x = width - length - 3;
        else if (alignment == QLatin1String("justify"))
            length = 20;
        painter.drawLine(x, heights[i], x + length, heights[i]);
    }
    // Painting has to end before the pixmap is handed on, as a pixmap should not be copied while a
    // painter is active on it.
    painter.end();
    return QIcon(pixmap);
}

// Whole sizes lose their decimals, so 12.0 gives "12" and matches the entries of the size box;
// 10.5 gives "10.5". The tolerance absorbs floating-point noise.
QString size_text(double points)
{
    if (std::abs(points - std::round(points)) < 1e-9)
        return QString::number(qint64(std::llround(points)));
    return QString::number(points, 'f', 1);
}

// HTML written by `toHtml` has both tags, so a saved template is recognised when it is loaded
// again. A bare fragment such as "<b>x</b>" has neither and is shown literally, tags included.
bool looks_like_html(const QString& text)
{
    return text.contains(QLatin1String("<html"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("<body"), Qt::CaseInsensitive);
}

} // namespace

// The repository is kept by reference and used again on Save, so it must outlive the dialog. The
// type is normalised once here, " invoice " becoming "INVOICE", and that form is used for both
// loading and saving.
TemplateEditorDialog::TemplateEditorDialog(Repo& repo, qint64 client_id, const QString& doc_type, QWidget* parent)
    : QDialog(parent), repo_(repo), client_id_(client_id), doc_type_(doc_type.trimmed().toUpper())
{
    setObjectName(QStringLiteral("TemplateEditorDialog"));
    setWindowTitle(doc_type_ == QLatin1String("INVOICE") ? QStringLiteral("Шаблон рахунку")
                                                         : QStringLiteral("Шаблон акту"));
    setModal(true);
    resize(1040, 760);
    _build_ui();
    _load_template();
    // Called explicitly so that the toolbar matches the loaded text even if loading moved no
    // cursor.
    _update_toolbar_state();
}

void TemplateEditorDialog::_build_ui()
{
    auto* layout = new QVBoxLayout(this);

    hint_ = new QLabel(QStringLiteral("Редагуйте шаблон як у текстовому редакторі. Правою кнопкою миші відкрийте "
                                      "список шорткодів. Натискання по шорткоду копіює його в буфер."),
                       this);
    hint_->setObjectName(QStringLiteral("TemplateHint"));
    hint_->setWordWrap(true);
    layout->addWidget(hint_);

    // Created before the toolbar, although it sits below it in the layout, because the toolbar's
    // slots work on `editor_`.
    editor_ = new ShortcodeTextEdit(this);
    editor_->setAcceptRichText(true);
    editor_->setStyleSheet(QStringLiteral("QTextEdit { background: #FFFFFF; }"));

    _build_toolbar();
    layout->addWidget(toolbar_);
    layout->addWidget(editor_, 1);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons_->setObjectName(QStringLiteral("TemplateButtons"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &TemplateEditorDialog::_save);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons_);

    // Connected last, when every widget the slot reads has been created.
    connect(editor_, &QTextEdit::cursorPositionChanged, this, &TemplateEditorDialog::_update_toolbar_state);
}

QToolButton* TemplateEditorDialog::_tool_button(const QString& text, const QString& tooltip, const QString& name,
                                                bool checkable)
{
    auto* button = new QToolButton(toolbar_);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tooltip);
    button->setCheckable(checkable);
    // Without focus of its own, a clicked button leaves the keyboard in the editor, and the user
    // can go on typing.
    button->setFocusPolicy(Qt::NoFocus);
    toolbar_->addWidget(button);
    return button;
}

void TemplateEditorDialog::_build_toolbar()
{
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("TemplateToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setStyleSheet(QString::fromLatin1(TOOLBAR_STYLE));

    font_box_ = new QFontComboBox(toolbar_);
    font_box_->setObjectName(QStringLiteral("TemplateFontBox"));
    font_box_->setMinimumWidth(170);
    toolbar_->addWidget(font_box_);
    connect(font_box_, &QFontComboBox::currentFontChanged, this,
            [this](const QFont& font) { _apply_font_family(font.family()); });

    size_box_ = new QComboBox(toolbar_);
    size_box_->setObjectName(QStringLiteral("TemplateSizeBox"));
    size_box_->setEditable(true);
    size_box_->setMinimumWidth(72);
    // Pressing Enter on a typed size must not add it to the list.
    size_box_->setInsertPolicy(QComboBox::NoInsert);
    for (const char* size : {"8", "9", "10", "11", "12", "14", "16", "18", "20", "24", "28", "36"})
        size_box_->addItem(QString::fromLatin1(size));
    toolbar_->addWidget(size_box_);
    // Connected after the list is filled: the first item added to an empty combo box becomes
    // current and emits this signal, which would apply size 8. The signal also follows typing, so
    // entering 14 applies 1 and then 14.
    connect(size_box_, &QComboBox::currentTextChanged, this, &TemplateEditorDialog::_apply_size_text);
    // Enter or leaving the field applies the size once more, even when the text did not change.
    connect(size_box_->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { _apply_size_text(size_box_->currentText()); });

    toolbar_->addSeparator();

    bold_button_ = _tool_button(QStringLiteral("Ж"), QStringLiteral("Жирний"), QStringLiteral("BoldButton"), true);
    QFont bold_font = bold_button_->font();
    bold_font.setBold(true);
    bold_button_->setFont(bold_font);
    // `clicked` carries the new checked state and, unlike `toggled`, is not emitted by
    // `setChecked`. The same holds for the other checkable buttons.
    connect(bold_button_, &QToolButton::clicked, this, &TemplateEditorDialog::_apply_bold);

    italic_button_ = _tool_button(QStringLiteral("К"), QStringLiteral("Курсив"), QStringLiteral("ItalicButton"), true);
    QFont italic_font = italic_button_->font();
    italic_font.setItalic(true);
    italic_button_->setFont(italic_font);
    connect(italic_button_, &QToolButton::clicked, this, &TemplateEditorDialog::_apply_italic);

    underline_button_ =
        _tool_button(QStringLiteral("Ч"), QStringLiteral("Підкреслення"), QStringLiteral("UnderlineButton"), true);
    QFont underline_font = underline_button_->font();
    underline_font.setUnderline(true);
    underline_button_->setFont(underline_font);
    connect(underline_button_, &QToolButton::clicked, this, &TemplateEditorDialog::_apply_underline);

    QToolButton* case_button = _tool_button(QStringLiteral("Aa"),
                                            QStringLiteral("Верхній / нижній регістр для виділеного тексту"),
                                            QStringLiteral("CaseButton"), false);
    connect(case_button, &QToolButton::clicked, this, &TemplateEditorDialog::_toggle_case);

    toolbar_->addSeparator();

    const struct {
        const char* alignment;
        const char* tooltip;
        const char* name;
    } alignments[] = {
        {"left", "По лівому краю", "AlignLeftButton"},
        {"center", "По центру", "AlignCenterButton"},
        {"right", "По правому краю", "AlignRightButton"},
        {"justify", "На всю ширину", "AlignJustifyButton"},
    };
    for (const auto& item : alignments) {
        const QString alignment = QString::fromLatin1(item.alignment);
        QToolButton* button =
            _tool_button(QString(), QString::fromUtf8(item.tooltip), QString::fromLatin1(item.name), false);
        button->setIcon(alignment_icon(alignment));
        button->setIconSize(QSize(26, 18));
        // The alignment is captured by value, since the loop's local string is gone by the time a
        // click arrives.
        connect(button, &QToolButton::clicked, this, [this, alignment] { _apply_alignment(alignment); });
    }

    toolbar_->addSeparator();

    QToolButton* bullets = _tool_button(QStringLiteral("•"), QStringLiteral("Список"), QStringLiteral("BulletsButton"), false);
    connect(bullets, &QToolButton::clicked, this, &TemplateEditorDialog::_insert_bullets);

    QToolButton* table = _tool_button(QStringLiteral("Таблиця"), QStringLiteral("Вставити таблицю"),
                                      QStringLiteral("InsertTableButton"), false);
    connect(table, &QToolButton::clicked, this, &TemplateEditorDialog::_insert_table);

    borders_button_ = _tool_button(QStringLiteral("Межі таблиці"),
                                   QStringLiteral("Показати або приховати межі поточної таблиці"),
                                   QStringLiteral("TableBordersButton"), true);
    connect(borders_button_, &QToolButton::clicked, this, &TemplateEditorDialog::_toggle_table_borders);
}

void TemplateEditorDialog::_load_template()
{
    const QString text = repo_.get_client_document_template(client_id_, doc_type_);
    if (looks_like_html(text))
        editor_->setHtml(text);
    else
        editor_->setPlainText(text);
}

// The dialog closes only after the repository call returns. If it throws, the error is shown and
// the dialog stays open with the edited text, so the user can try again. A template loaded as
// plain text is stored as HTML too.
void TemplateEditorDialog::_save()
{
    try {
        repo_.set_client_document_template(client_id_, doc_type_, editor_->toHtml());
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Помилка"),
                             MessageBox::with_error(QStringLiteral("Не вдалося зберегти шаблон."), error_text(e)));
        return;
    }
    accept();
}

// ---------------------------------------------------------------- character formatting

void TemplateEditorDialog::_apply_font_family(const QString& family)
{
    // The format holds only the property being changed, so merging it leaves size, weight and
    // other properties of the text alone. The other character methods work the same way. Without a
    // selection the change applies to what is typed next.
    QTextCharFormat format;
    format.setFontFamilies({family});
    editor_->mergeCurrentCharFormat(format);
}

void TemplateEditorDialog::_apply_size_text(const QString& text)
{
    QString cleaned = text.trimmed();
    // A decimal comma is accepted: "10,5" is read as 10.5.
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double points = cleaned.toDouble(&ok);
    if (!ok || !std::isfinite(points) || points <= 0)
        return;
    QTextCharFormat format;
    format.setFontPointSize(points);
    editor_->mergeCurrentCharFormat(format);
}

void TemplateEditorDialog::_apply_bold(bool on)
{
    QTextCharFormat format;
    format.setFontWeight(on ? QFont::Bold : QFont::Normal);
    editor_->mergeCurrentCharFormat(format);
}

void TemplateEditorDialog::_apply_italic(bool on)
{
    QTextCharFormat format;
    format.setFontItalic(on);
    editor_->mergeCurrentCharFormat(format);
}

void TemplateEditorDialog::_apply_underline(bool on)
{
    QTextCharFormat format;
    format.setFontUnderline(on);
    editor_->mergeCurrentCharFormat(format);
}

// Mixed text goes to upper case first: "Act 1" becomes "ACT 1", and the next press gives "act 1".
// The original mix of cases is not restored.
void TemplateEditorDialog::_toggle_case()
{
    QTextCursor cursor = editor_->textCursor();
    if (!cursor.hasSelection())
        return;
    QString text = cursor.selectedText();
    // Qt separates paragraphs in `selectedText` with U+2029. As newlines they become paragraph
    // breaks again in `insertText`.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const QString upper = text.toUpper();
    const QString replaced = text == upper ? text.toLower() : upper;
    // Read before the insertion, which replaces the selection and leaves the cursor after the new
    // text.
    const int start = cursor.selectionStart();
    // The edit block makes the replacement a single undo step.
    cursor.beginEditBlock();
    cursor.insertText(replaced);
    cursor.endEditBlock();
    // The new text stays selected, so a second press toggles it back.
    const int end = cursor.position();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // `textCursor` returned a copy, so the selection shows only once the cursor is set back.
    editor_->setTextCursor(cursor);
}

// ---------------------------------------------------------------- paragraphs and tables

void TemplateEditorDialog::_apply_alignment(const QString& alignment)
{
    // With a current table, the table itself is moved and the paragraphs in its cells keep their
    // alignment. Any value other than "center" or "right" places it on the left, "justify"
    // included.
    if (QTextTable* table = editor_->current_table()) {
        QTextTableFormat format = table->format();
        if (alignment == QLatin1String("center"))
            format.setAlignment(Qt::AlignHCenter);
        else if (alignment == QLatin1String("right"))
            format.setAlignment(Qt::AlignRight);
        else
            format.setAlignment(Qt::AlignLeft);
        // `format` is a copy, so changes reach the table only through this call.
        table->setFormat(format);
        return;
    }
    if (alignment == QLatin1String("center"))
        editor_->setAlignment(Qt::AlignHCenter);
    else if (alignment == QLatin1String("right"))
        editor_->setAlignment(Qt::AlignRight);
    else if (alignment == QLatin1String("justify"))
        editor_->setAlignment(Qt::AlignJustify);
    else
        editor_->setAlignment(Qt::AlignLeft);
}

// Bullets are plain "• " characters in the text, not a Qt list, so new paragraphs do not get one
// automatically.
void TemplateEditorDialog::_insert_bullets()
{
    QTextCursor cursor = editor_->textCursor();
    if (!cursor.hasSelection()) {
        cursor.insertText(QStringLiteral("• "));
        editor_->setTextCursor(cursor);
        return;
    }
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // Soft line breaks count as lines too, so each gets its own bullet and comes back as a
    // separate paragraph.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // Indentation is dropped and blank lines are kept: the lines "  a", "" and "b" become "•
        // a", "•" and "• b".
        lines.append(trimmed.isEmpty() ? QStringLiteral("•") : QStringLiteral("• ") + trimmed);
    }
    cursor.beginEditBlock();
    cursor.insertText(lines.join(QLatin1Char('\n')));
    cursor.endEditBlock();
    editor_->setTextCursor(cursor);
}

void TemplateEditorDialog::_insert_table()
{
    const std::optional<QVariantMap> values = TableInsertDialog::ask(this);
    // Cancel leaves the document untouched.
    if (!values)
        return;
    const bool borders = values->value(QStringLiteral("borders_visible")).toBool();
    const QString alignment = values->value(QStringLiteral("alignment")).toString();
    QTextTableFormat format;
    format.setBorder(borders ? VISIBLE_BORDER : 0);
    // Style and colour are set even for a hidden border; at width 0 nothing is drawn.
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(QColor(0, 0, 0));
    format.setCellPadding(4);
    format.setCellSpacing(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, values->value(QStringLiteral("width_percent")).toDouble()));
    if (alignment == QLatin1String("center"))
        format.setAlignment(Qt::AlignHCenter);
    else if (alignment == QLatin1String("right"))
        format.setAlignment(Qt::AlignRight);
    else
        format.setAlignment(Qt::AlignLeft);
    QTextCursor cursor = editor_->textCursor();
    cursor.insertTable(values->value(QStringLiteral("rows")).toInt(), values->value(QStringLiteral("cols")).toInt(),
                       format);
    // `insertTable` moved this copy of the cursor into the first cell, so setting it back lets the
    // user type there at once.
    editor_->setTextCursor(cursor);
    // The new table is now the current one, so the button follows its borders. `setChecked` emits
    // no `clicked`, so `_toggle_table_borders` does not run.
    borders_button_->setChecked(borders);
}

void TemplateEditorDialog::_toggle_table_borders(bool visible)
{
    QTextTable* table = editor_->current_table();
    if (!table) {
        MessageBox::information(this, QStringLiteral("Таблиця"),
                                QStringLiteral("Поставте курсор всередину таблиці, щоб керувати межами."));
        // The click has already flipped the button, so it is put back: without a table there are
        // no borders to show.
        borders_button_->setChecked(false);
        return;
    }
    QTextTableFormat format = table->format();
    format.setBorder(visible ? VISIBLE_BORDER : 0);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(QColor(0, 0, 0));
    table->setFormat(format);
}

// ---------------------------------------------------------------- toolbar state

void TemplateEditorDialog::_update_toolbar_state()
{
    const QTextCharFormat format = editor_->currentCharFormat();
    const QFont font = format.font();
    {
        // Otherwise `currentFontChanged` would run `_apply_font_family`, and merely moving the
        // cursor or selecting text would rewrite its font.
        const QSignalBlocker block(font_box_);
        font_box_->setCurrentFont(font);
    }
    double points = format.fontPointSize();
    // A character format without an explicit size reports 0, and a font sized in pixels reports -1
    // from `pointSizeF`. Each fallback is tried only while no positive size is known, with 10 as
    // the last resort.
    if (points <= 0)
        points = editor_->fontPointSize();
    if (points <= 0)
        points = font.pointSizeF();
    if (points <= 0)
        points = 10;
    {
        const QSignalBlocker block(size_box_);
        // The line edit is a separate object with its own signals, so blocking the combo box does
        // not silence it.
        const QSignalBlocker block_edit(size_box_->lineEdit());
        size_box_->setEditText(size_text(points));
    }
    // These blockers stay in force until the function returns and so cover all the `setChecked`
    // calls below.
    const QSignalBlocker block_bold(bold_button_);
    const QSignalBlocker block_italic(italic_button_);
    const QSignalBlocker block_underline(underline_button_);
    const QSignalBlocker block_borders(borders_button_);
    // Weights below `Bold`, such as demi-bold, leave the button unchecked.
    bold_button_->setChecked(format.fontWeight() >= QFont::Bold);
    italic_button_->setChecked(format.fontItalic() || font.italic());
    underline_button_->setChecked(format.fontUnderline() || font.underline());
    QTextTable* table = editor_->current_table();
    borders_button_->setEnabled(table != nullptr);
    // The null test comes first, so outside a table the format is not read and the button is both
    // disabled and unchecked.
    borders_button_->setChecked(table && table->format().border() > 0);
}
