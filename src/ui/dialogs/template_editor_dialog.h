#pragma once

#include "core/store/repository.h"

#include <QDialog>
#include <QString>

class QAction;
class QComboBox;
class QDialogButtonBox;
class QFontComboBox;
class QLabel;
class QToolBar;
class QToolButton;
class ShortcodeTextEdit;

// Edits one client's invoice or act template like a small word processor and
// stores it as HTML on Save. Modal; Cancel stores nothing.
class TemplateEditorDialog : public QDialog {
    Q_OBJECT
public:
    // `doc_type` is "INVOICE" or "ACT" in any case and with any blanks
    // around it; anything but "INVOICE" edits the act template.
    TemplateEditorDialog(Repo& repo, qint64 client_id, const QString& doc_type, QWidget* parent = nullptr);

    QString doc_type() const { return doc_type_; }
    ShortcodeTextEdit* editor() const { return editor_; }
    QToolBar* toolbar() const { return toolbar_; }
    QFontComboBox* font_box() const { return font_box_; }
    QComboBox* size_box() const { return size_box_; }
    QToolButton* bold_button() const { return bold_button_; }
    QToolButton* italic_button() const { return italic_button_; }
    QToolButton* underline_button() const { return underline_button_; }
    QToolButton* borders_button() const { return borders_button_; }
    QDialogButtonBox* buttons() const { return buttons_; }

private:
    friend class TestTemplateEditor;

    // The toolbar's operations, as its buttons run them.
    void _apply_font_family(const QString& family);
    void _apply_size_text(const QString& text);
    void _apply_bold(bool on);
    void _apply_italic(bool on);
    void _apply_underline(bool on);
    void _toggle_case();
    void _apply_alignment(const QString& alignment); // "left", "center", "right", "justify"
    void _insert_bullets();
    void _insert_table();
    void _toggle_table_borders(bool visible);
    void _update_toolbar_state();
    void _save();

    void _build_ui();
    void _build_toolbar();
    void _load_template();
    QToolButton* _tool_button(const QString& text, const QString& tooltip, const QString& name, bool checkable);

    Repo& repo_;
    qint64 client_id_;
    QString doc_type_;
    QLabel* hint_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QFontComboBox* font_box_ = nullptr;
    QComboBox* size_box_ = nullptr;
    QToolButton* bold_button_ = nullptr;
    QToolButton* italic_button_ = nullptr;
    QToolButton* underline_button_ = nullptr;
    QToolButton* borders_button_ = nullptr;
    ShortcodeTextEdit* editor_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};
