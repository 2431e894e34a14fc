/*
 * A rich text editor that normalizes pasted HTML, extends the standard context menu with table
 * commands and shortcodes, and lets the mouse drag a table's width. The table commands work on the
 * table at the text cursor, while the drag looks up a table from the mouse position. The three
 * mouse handlers share the resize state: a press on the handle records the table, the start x and
 * the start width, moves compute the new width from these, and a release ends the drag. Events
 * outside a drag go on to QTextEdit.
 */
#include "ui/widgets/shortcode_text_edit.h"

#include "core/template_text/html_paste.h"
#include "core/documents/offline_text_document.h"
#include "core/template_text/shortcodes.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextTable>

#include <algorithm>

namespace {

// Table widths are percentages; the handle reaches, in pixels, are larger towards the inside of
// the corner.
constexpr double MIN_TABLE_WIDTH = 20;
constexpr double MAX_TABLE_WIDTH = 100;
constexpr int HANDLE_INSIDE = 16;
constexpr int HANDLE_OUTSIDE = 8;

} // namespace

ShortcodeTextEdit::ShortcodeTextEdit(QWidget* parent) : QTextEdit(parent)
{
    setObjectName(QStringLiteral("TemplateTextEdit"));
    setDocument(new OfflineTextDocument(this));
    setAcceptRichText(true);
    // Without tracking, move events come only while a button is held, and hovering over the handle
    // would not change the cursor.
    viewport()->setMouseTracking(true);
}

QTextTable* ShortcodeTextEdit::current_table() const
{
    return textCursor().currentTable();
}

bool ShortcodeTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    if (!source)
        return false;
    // hasHtml() looks only for the standard HTML type, so the two Windows formats are asked for by
    // name.
    return source->hasHtml() || source->hasText() || source->hasUrls() ||
           source->hasFormat(QString::fromLatin1(html_paste::MIME_WINDOWS_HTML)) ||
           source->hasFormat(QString::fromLatin1(html_paste::MIME_WINDOWS_RICH_HTML)) ||
           QTextEdit::canInsertFromMimeData(source);
}

void ShortcodeTextEdit::insertFromMimeData(const QMimeData* source)
{
    const std::optional<QString> html = html_paste::_extract_html_from_mime(source);
    if (!html) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    const QString clean = html_paste::_normalize_pasted_html(*html);
    if (clean.trimmed().isEmpty()) {
        // Nothing of the HTML is left to show (only comments or an image,
        // say). The standard paste would insert the raw HTML: the plain
        // text goes in instead, if there is any.
        if (source->hasText())
            insertPlainText(source->text());
        return;
    }
    // The edit block makes the paste one undo step. textCursor() returns a copy, so it has to be
    // set again to take effect in the editor.
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.insertHtml(clean);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

// The caller owns the returned menu. The table entries depend on where the text cursor is, not on
// `pos`.
QMenu* ShortcodeTextEdit::_build_context_menu(const QPoint& pos)
{
    QMenu* menu = createStandardContextMenu(pos);
    menu->setObjectName(QStringLiteral("TemplateContextMenu"));

    if (current_table()) {
        QMenu* insert = menu->addMenu(QStringLiteral("Вставити"));
        insert->setObjectName(QStringLiteral("TableInsertMenu"));
        connect(insert->addAction(QStringLiteral("Вставити стовпці зліва")), &QAction::triggered, this,
                [this] { _insert_column(false); });
        connect(insert->addAction(QStringLiteral("Вставити стовпці справа")), &QAction::triggered, this,
                [this] { _insert_column(true); });
        connect(insert->addAction(QStringLiteral("Вставити рядки вище")), &QAction::triggered, this,
                [this] { _insert_row(false); });
        connect(insert->addAction(QStringLiteral("Вставити рядки нижче")), &QAction::triggered, this,
                [this] { _insert_row(true); });

        QMenu* align = menu->addMenu(QStringLiteral("Прив’язка тексту у таблиці"));
        align->setObjectName(QStringLiteral("TableAlignMenu"));
        connect(align->addAction(QStringLiteral("зліва")), &QAction::triggered, this,
                [this] { _align_paragraph(Qt::AlignLeft); });
        connect(align->addAction(QStringLiteral("центр")), &QAction::triggered, this,
                [this] { _align_paragraph(Qt::AlignHCenter); });
        connect(align->addAction(QStringLiteral("справа")), &QAction::triggered, this,
                [this] { _align_paragraph(Qt::AlignRight); });
        menu->addSeparator();
    }

    // One sub-menu per kind: the whole list in one column is taller than
    // a 720 px screen.
    QMenu* codes = menu->addMenu(QStringLiteral("Шорткоди"));
    codes->setObjectName(QStringLiteral("ShortcodesMenu"));
    QHash<QString, QMenu*> kinds;
    for (const QString& kind : SHORTCODE_KINDS())
        kinds.insert(kind, codes->addMenu(kind));
    for (const Shortcode& shortcode : SHORTCODES()) {
        // The kind must be one that SHORTCODE_KINDS() lists, since value() gives a null menu for
        // an unknown key.
        QMenu* kind = kinds.value(shortcode_kind(shortcode.first));
        QAction* action = kind->addAction(shortcode.first + QStringLiteral(" — ") + shortcode.second);
        action->setData(shortcode.first);
        // The lambda keeps its own copy of the code; choosing the entry puts it on the clipboard
        // and leaves the document alone.
        const QString code = shortcode.first;
        connect(action, &QAction::triggered, this, [code] { QGuiApplication::clipboard()->setText(code); });
    }
    return menu;
}

void ShortcodeTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = _build_context_menu(event->pos());
    // exec() returns after the menu has closed and the chosen action has run, so the menu can be
    // deleted right away.
    menu->exec(event->globalPos());
    delete menu;
}

void ShortcodeTextEdit::_insert_column(bool after)
{
    QTextTable* table = current_table();
    if (!table)
        return;
    const QTextTableCell cell = table->cellAt(textCursor());
    if (!cell.isValid())
        return;
    // Qt inserts in front of the given index: from column 2, the left command passes 2 and the
    // right command 3.
    table->insertColumns(cell.column() + (after ? 1 : 0), 1);
}

void ShortcodeTextEdit::_insert_row(bool below)
{
    QTextTable* table = current_table();
    if (!table)
        return;
    const QTextTableCell cell = table->cellAt(textCursor());
    if (!cell.isValid())
        return;
    // Same rule as for columns: below the last of 3 rows the index is 3, which appends.
    table->insertRows(cell.row() + (below ? 1 : 0), 1);
}

void ShortcodeTextEdit::_align_paragraph(Qt::Alignment alignment)
{
    QTextCursor cursor = textCursor();
    QTextBlockFormat format;
    format.setAlignment(alignment);
    // Merging sets only the alignment and keeps the other paragraph settings; with a selection it
    // covers the selected paragraphs.
    cursor.mergeBlockFormat(format);
    setTextCursor(cursor);
}

// Finds the table nearest to `pos` and tests the handle zone around a corner taken from the caret
// rectangles at the table's first and last positions. With right = 300, x from 284 to 308 counts;
// the same reach applies to y.
QTextTable* ShortcodeTextEdit::_table_at_handle(const QPoint& pos) const
{
    QTextTable* table = cursorForPosition(pos).currentTable();
    if (!table)
        return nullptr;
    QTextCursor first(document());
    first.setPosition(table->firstPosition());
    QTextCursor last(document());
    last.setPosition(table->lastPosition());
    const QRect a = cursorRect(first);
    const QRect b = cursorRect(last);
    const int right = std::max(a.right(), b.right());
    const int bottom = std::max(a.bottom(), b.bottom());
    const bool on_handle = right - HANDLE_INSIDE <= pos.x() && pos.x() <= right + HANDLE_OUTSIDE &&
                           bottom - HANDLE_INSIDE <= pos.y() && pos.y() <= bottom + HANDLE_OUTSIDE;
    return on_handle ? table : nullptr;
}

void ShortcodeTextEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        if (QTextTable* table = _table_at_handle(pos)) {
            const QTextLength width = table->format().width();
            resize_active_ = true;
            resize_table_ = table;
            // A width that is not a percentage counts as 100, so the first drag of such a table
            // starts from full width.
            resize_start_x_ = pos.x();
            resize_start_width_ =
                width.type() == QTextLength::PercentageLength ? width.rawValue() : MAX_TABLE_WIDTH;
            viewport()->setCursor(Qt::SizeFDiagCursor);
            // The press stops here, so QTextEdit neither moves the text cursor nor starts a
            // selection.
            event->accept();
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

void ShortcodeTextEdit::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (resize_active_) {
        // With no table left the move is still consumed, so the rest of the drag does not reach
        // QTextEdit.
        if (resize_table_) {
            const double span = std::max(100, viewport()->width() - 24);
            // The change is measured from the start of the drag, not from the last event, so
            // rounding does not add up. In a viewport 824 pixels wide the span is 800: 80 pixels
            // to the left is -10, taking 100 to 90. The lower bound of 100 keeps the divisor
            // positive in a narrow viewport.
            const double change = double(pos.x() - resize_start_x_) / span * 100.0;
            const double width = std::clamp(resize_start_width_ + change, MIN_TABLE_WIDTH, MAX_TABLE_WIDTH);
            // Starting from the table's current format keeps its other properties, such as borders
            // and padding.
            QTextTableFormat format = resize_table_->format();
            format.setWidth(QTextLength(QTextLength::PercentageLength, width));
            resize_table_->setFormat(format);
        }
        event->accept();
        return;
    }
    viewport()->setCursor(_table_at_handle(pos) ? Qt::SizeFDiagCursor : Qt::IBeamCursor);
    QTextEdit::mouseMoveEvent(event);
}

void ShortcodeTextEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // QTextEdit never got the press that began the drag, so the release is kept from it too.
    if (resize_active_) {
        resize_active_ = false;
        resize_table_.clear();
        viewport()->setCursor(Qt::IBeamCursor);
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}
