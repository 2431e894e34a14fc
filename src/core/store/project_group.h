#pragma once

#include <QVariant>

// The four groups every project list is ordered by, in their order: work in
// progress before finished work, unpaid before paid within each.
enum class ProjectGroup { InProgressUnpaid = 0, InProgressPaid = 1, CompletedUnpaid = 2, CompletedPaid = 3 };

inline constexpr int PROJECT_GROUP_COUNT = 4;

// The group of a project by its work status (any case, spaces around it
// ignored; anything but "COMPLETED" counts as in progress) and its client
// payment (above 0 is paid; null or unreadable is not).
ProjectGroup project_group(const QVariant& work_status, const QVariant& client_paid);

bool project_completed(const QVariant& work_status);
bool project_paid(const QVariant& client_paid);

// The same group as an SQL expression over a project row aliased `p`: the
// first key of every project list. idx_projects_list_order in the schema
// indexes the same expression: change both together.
extern const char* const STATUS_GROUP_SQL;
