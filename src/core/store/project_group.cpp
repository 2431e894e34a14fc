/*
 * Sorts projects into four groups by work status and payment, once as an SQL expression for
 * ordering lists and once in C++ for single values.
 */
#include "core/store/project_group.h"

#include <QString>

const char* const STATUS_GROUP_SQL =
    "CASE WHEN p.work_status = 'IN_PROGRESS' AND p.client_paid = 0 THEN 0 "
    "WHEN p.work_status = 'IN_PROGRESS' AND p.client_paid = 1 THEN 1 "
    "WHEN p.work_status = 'COMPLETED' AND p.client_paid = 0 THEN 2 ELSE 3 END";

bool project_completed(const QVariant& work_status)
{
    if (work_status.isNull())
        return false;
    return work_status.toString().trimmed().compare(QLatin1String("COMPLETED"), Qt::CaseInsensitive) == 0;
}

bool project_paid(const QVariant& client_paid)
{
    if (client_paid.isNull())
        return false;
    bool ok = false;
    const double value = client_paid.toDouble(&ok);
    return ok && value > 0;
}

ProjectGroup project_group(const QVariant& work_status, const QVariant& client_paid)
{
    // Completed adds 2 and paid adds 1, so completed and unpaid gives 2, CompletedUnpaid; the sum
    // relies on the enum's numbering.
    return ProjectGroup((project_completed(work_status) ? 2 : 0) + (project_paid(client_paid) ? 1 : 0));
}
