// Marking many projects of a client paid in one go.
#include "core/store/repository.h"

#include <SQLiteCpp/SQLiteCpp.h>

Repo::PayProjectsResult Repo::set_projects_client_paid(const QVector<qint64>& project_ids, bool skip_refused)
{
    // One transaction: each mark still checks the balance left by the marks
    // before it, but the batch commits once instead of once per project.
    PayProjectsResult result;
    JournalAction action(conn, "set_projects_client_paid");
    for (qint64 id : project_ids) {
        try {
            set_project_client_paid(id, 1);
            ++result.paid;
        } catch (const KelvoError& e) {
            if (e.kind() != ErrorKind::InsufficientBalance)
                throw; // anything else undoes the whole batch
            result.refused = true;
            if (!skip_refused)
                break;
        }
    }
    action.commit();
    return result;
}
