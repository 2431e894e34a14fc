#pragma once

#include "core/store/repository.h"

#include <QDialog>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class BackupService;
class QCheckBox;
class QComboBox;
class QSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

// The studio's own settings: title and logo, requisites, the SMTP account,
// the e-mail body templates, the currency statuses, and the backups. All but
// the backup tab are read when the dialog opens and written on "Зберегти";
// the backup tab's choices and actions take effect at once.
class StudioSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // `backup_service` may be null: the backup tab is then inert.
    StudioSettingsDialog(Repo& repo, BackupService* backup_service, QWidget* parent = nullptr);

    // The template keys of the four body editors, in tab order.
    static const QStringList TEMPLATE_KEYS;

    // The dialog's tabs; the benchmarks and the screenshot tool walk them.
    QTabWidget* tabs = nullptr;

    // ---- test hooks -------------------------------------------------------
    // Certificate authority and time-out for the test letter; tests only.
    void set_smtp_test_options(const QString& ca_file, int timeout_seconds);

private:
    friend class TestStudioSettingsDialog;
    friend class NoStoreSettingsChild;
    friend class TestStudioDay;

    // "Лого та назва"
    QLineEdit* title_edit = nullptr;
    QLineEdit* logo_path_edit = nullptr;
    QLabel* logo_preview = nullptr;
    QPushButton* logo_load_button = nullptr;
    QPushButton* logo_clear_button = nullptr;
    // "Реквізити"
    QPlainTextEdit* requisites_edit = nullptr;
    // "SMTP / Email"
    QLineEdit* smtp_host_edit = nullptr;
    QLineEdit* smtp_port_edit = nullptr;
    QLineEdit* smtp_username_edit = nullptr;
    QLineEdit* smtp_password_edit = nullptr;
    QLineEdit* smtp_sender_name_edit = nullptr;
    QLineEdit* smtp_sender_email_edit = nullptr;
    QPushButton* test_letter_button = nullptr;
    // "Шаблони листів": editor per template key
    QMap<QString, QPlainTextEdit*> template_edits;
    // "Валюти"
    QTableWidget* currencies_table = nullptr;
    // "Резервні копії"
    QLabel* backup_dir_label = nullptr;
    QCheckBox* include_documents_box = nullptr;
    QCheckBox* include_media_box = nullptr;
    QPushButton* choose_dir_button = nullptr;
    QPushButton* create_backup_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* restore_button = nullptr;
    QPushButton* open_dir_button = nullptr;
    QLabel* second_dir_label = nullptr;
    QPushButton* choose_second_dir_button = nullptr;
    QPushButton* clear_second_dir_button = nullptr;
    QComboBox* backup_interval_combo = nullptr;
    QSpinBox* keep_daily_spin = nullptr;
    QSpinBox* keep_weekly_spin = nullptr;
    QSpinBox* keep_monthly_spin = nullptr;
    QComboBox* journal_keep_combo = nullptr;
    QCheckBox* encrypt_box = nullptr;
    QPushButton* change_password_button = nullptr;
    // Date, kind, size, verified; the first cell holds the path (Qt::UserRole).
    QTableWidget* backups_list = nullptr;
    // Bottom row
    QPushButton* cancel_button = nullptr;
    QPushButton* save_button = nullptr;

    void _preview_logo(const QString& path);
    void _reload_backups();
    void _save();
    void _choose_backup_dir();
    void _create_backup();
    void _export_database();
    void _restore_backup();
    void _open_backup_dir();
    // The backup tab's choices: shown from the store, written at once.
    void _load_backup_settings();
    void _store_backup_settings();
    // How long the journal keeps its actions; a shorter time trims it at once
    // (after a question).
    void _load_journal_setting();
    void _store_journal_setting();
    void _choose_second_dir();
    void _show_second_dir(const QString& dir);
    void _toggle_encryption(bool on);
    // Asks for a new archive password twice and puts it in the credential
    // store; false when cancelled or refused (the user was told why).
    bool _ask_new_archive_password();
    // The password that opens `archive`: the stored one, or one the user
    // types. nullopt when there is none (the user was told why).
    std::optional<QString> _password_for(const QString& archive);
    void _send_test_letter();

    QWidget* _build_branding_tab();
    QWidget* _build_requisites_tab();
    QWidget* _build_smtp_tab();
    QWidget* _build_templates_tab();
    QWidget* _build_currencies_tab();
    QWidget* _build_backups_tab();
    void _load();
    void _rebuild_currencies(const Rows& currencies);
    // Checks the SMTP fields as typed; shows the problem and gives false.
    bool _check_smtp_fields(bool for_sending);
    // The archive chosen in the list or through a file chooser; empty when none.
    QString _archive_to_restore();
    // After a failure that left the connection closed the dialog cannot go on.
    void _close_if_database_gone();

    Repo& repo_;
    BackupService* backup_service_ = nullptr;
    QString smtp_test_ca_file_;
    int smtp_test_timeout_ = 0;
};
