#pragma once

#include <QPointer>
#include <QTextEdit>

class QMenu;
class QTextTable;

// The text area of the template editor: a rich-text edit whose context menu
// copies shortcodes and edits tables, whose paste cleans up HTML from office
// programs and browsers, and whose tables can be widened or narrowed by
// dragging their bottom-right corner. It never loads images or other
// resources named by its HTML.
class ShortcodeTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit ShortcodeTextEdit(QWidget* parent = nullptr);

    // The table that holds the text cursor, or null.
    QTextTable* current_table() const;

    // The context menu as it opens at `pos` (viewport coordinates); the
    // caller owns it.
    QMenu* _build_context_menu(const QPoint& pos);

    // The table whose resize handle lies under `pos` (viewport
    // coordinates), or null.
    QTextTable* _table_at_handle(const QPoint& pos) const;
    bool _table_drag_active() const { return resize_active_; }

    void _insert_column(bool after);
    void _insert_row(bool below);
    void _align_paragraph(Qt::Alignment alignment);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Table-resize state.
    bool resize_active_ = false;
    QPointer<QTextTable> resize_table_;
    int resize_start_x_ = 0;
    double resize_start_width_ = 100;
};
