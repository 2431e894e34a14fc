#include "support/builders.h"

qint64 client(Repo& repo, const QString& name) { return repo.create_client({.display_name = name}); }

qint64 actor(Repo& repo, const QString& name) { return repo.create_voice_actor({.display_name = name}); }

qint64 project(Repo& repo, qint64 client_id, double amount, const QString& currency, const QString& date,
               const QString& status)
{
    return repo.create_project({.client_id = client_id,
                                .title = QStringLiteral("Проєкт"),
                                .created_date = date,
                                .work_status = status,
                                .currency = currency,
                                .total_amount = amount});
}
