// The widgets keep their insides: the fields and internal steps their tests
// drive are reached only by the test classes named as the widget's friends.
// This test is nobody's friend, so it sees what any other code sees; what
// the pages, benchmarks and screenshot tool use stays reachable.
#include "ui/dialogs/document_create_dialog.h"
#include "ui/dialogs/project_edit_dialog.h"
#include "ui/dialogs/report_dialog.h"
#include "ui/dialogs/studio_settings_dialog.h"
#include "ui/dialogs/template_editor_dialog.h"
#include "ui/main_window.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/projects_page.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/client_documents_tab.h"
#include "ui/panels/project_delete_dialog.h"
#include "ui/panels/project_detail.h"
#include "ui/panels/report_history_tab.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/widgets/payments_tab.h"
#include "ui/widgets/searchable_combo_box.h"

#include <QtTest>

// Whether code outside the class and its friends may name `Class::member`:
// the access check happens while the requirement is substituted, so a
// private member gives false instead of an error.
#define REACHABLE(Class, member, expected)                                                                 \
    QTest::newRow(#Class "::" #member) << []<class W = Class>() { return requires { &W::member; }; }()     \
                                       << (expected)

// Qt Test runs reachable_from_outside once for every row that reachable_from_outside_data adds.
// What a row tests is settled at compile time, inside this class, so the class must not become a
// friend of a widget: its private members would then count as reachable and the rows expecting
// false would fail.
class TestWidgetInsides : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds this slot by its _data suffix and calls it before the test of the same name. A
    // row is named after its class and member, so a failure says which access changed. A name that
    // does not exist in the class gives false just as a private one does, so when a member is
    // renamed its row has to be renamed too.
    void reachable_from_outside_data()
    {
        // The macro streams the measured value first and the expected one second, so the columns
        // must stay in this order and hold bool.
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("expected");

        REACHABLE(MainWindow, nav_buttons, false);
        REACHABLE(MainWindow, right_panel, false);
        REACHABLE(MainWindow, _open_settings, false);
        REACHABLE(MainWindow, projects_page, true);
        // A leading underscore does not decide the outcome: _switch_page is expected to be open,
        // while _open_settings above is expected to be closed.
        REACHABLE(MainWindow, _switch_page, true);

        // A page has rows of both kinds, so closing the whole class fails on table and opening the
        // whole class fails on the buttons.
        REACHABLE(ProjectsPage, btn_add, false);
        REACHABLE(ProjectsPage, summary, false);
        REACHABLE(ProjectsPage, _on_cell_clicked, false);
        REACHABLE(ProjectsPage, table, true);
        REACHABLE(ProjectsPage, _open_project, true);
        REACHABLE(ClientsPage, btn_new, false);
        REACHABLE(ClientsPage, footer, false);
        REACHABLE(ClientsPage, _client_id_at, false);
        REACHABLE(ClientsPage, table, true);
        REACHABLE(VoiceActorsPage, btn_add, false);
        REACHABLE(VoiceActorsPage, _owed_amount, false);
        REACHABLE(VoiceActorsPage, table, true);

        REACHABLE(ProjectDetail, number_label, false);
        REACHABLE(ProjectDetail, currency_combo, false);
        REACHABLE(ProjectDetail, _save, false);
        REACHABLE(ProjectDetail, title_edit, true);
        REACHABLE(ClientDetail, documents_tab, false);
        REACHABLE(ClientDetail, _pending, false);
        REACHABLE(ClientDetail, _load, false);
        REACHABLE(ClientDetail, data_tab, true);
        REACHABLE(VoiceActorDetail, reports_tab, false);
        REACHABLE(VoiceActorDetail, phone_edit, false);
        REACHABLE(VoiceActorDetail, _save, false);
        REACHABLE(VoiceActorDetail, name_edit, true);
        REACHABLE(ClientDocumentsTab, btn_invoice, false);
        REACHABLE(ClientDocumentsTab, delegate, false);
        REACHABLE(ClientDocumentsTab, _add_invoice, false);
        REACHABLE(ClientDocumentsTab, table, true);
        // This tab and the delete dialog below have only rows expecting false, so nothing here
        // notices if their public members become private.
        REACHABLE(ReportHistoryTab, btn_generate, false);
        REACHABLE(ReportHistoryTab, _open_report, false);
        REACHABLE(ProjectDeleteDialog, chk_with_folder, false);

        REACHABLE(DocumentCreateDialog, filter_box, false);
        REACHABLE(DocumentCreateDialog, _generate, false);
        REACHABLE(DocumentCreateDialog, list, true);
        REACHABLE(ProjectEditDialog, panel, false);
        REACHABLE(ProjectEditDialog, saved_project, true);
        REACHABLE(ReportDialog, chk_unpaid, false);
        REACHABLE(ReportDialog, _report_total, false);
        REACHABLE(ReportDialog, date_from, true);
        REACHABLE(StudioSettingsDialog, smtp_host_edit, false);
        REACHABLE(StudioSettingsDialog, _save, false);
        REACHABLE(StudioSettingsDialog, tabs, true);
        REACHABLE(TemplateEditorDialog, _apply_bold, false);
        REACHABLE(TemplateEditorDialog, editor, true);

        REACHABLE(PaymentsTab, amount_edit, false);
        REACHABLE(PaymentsTab, _add_payment, false);
        REACHABLE(PaymentsTab, table, true);
        REACHABLE(SearchableComboBox, _matches, false);
        REACHABLE(SearchableComboBox, search_items, true);
    }

    // Runs once per row. For MainWindow::nav_buttons both values are false and the row passes; if
    // that member became public, reachable would be true and only that row would fail.
    void reachable_from_outside()
    {
        QFETCH(bool, reachable);
        QFETCH(bool, expected);
        QCOMPARE(reachable, expected);
    }
};

// The test needs a main of its own, and because the Q_OBJECT class is defined in a .cpp file, the
// moc output has to be included after it.
QTEST_MAIN(TestWidgetInsides)
#include "test_widget_insides.moc"
