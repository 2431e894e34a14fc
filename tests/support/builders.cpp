/*
 * Turns each short call into one create call on the Repo and returns the number that call gives,
 * so a client's can be handed on to project(). The shorter project() goes through the one with
 * ProjectOptions, which keeps the defaults in one place. Errors from the store are not caught here
 * and reach the test.
 */
#include "support/builders.h"

qint64 client(Repo& repo, const QString& name) { return repo.create_client({.display_name = name}); }

qint64 client(Repo& repo, const ClientOptions& options)
{
    // With company "A" and no display name, both names become "A".
    return repo.create_client({.display_name = options.display.isEmpty() ? options.company : options.display,
                               .company_name = options.company,
                               .responsible_person_name = options.person,
                               .phone = options.phone,
                               .email = options.email});
}

qint64 actor(Repo& repo, const QString& name, const ActorOptions& options)
{
    return repo.create_voice_actor({.display_name = name, .phone = options.phone, .email = options.email});
}

qint64 project(Repo& repo, qint64 client_id, double amount, const QString& currency, const QString& date,
               const QString& status)
{
    // The named fields select the ProjectOptions overload; title, paid and actors keep their
    // defaults.
    return project(repo, client_id, {.date = date, .status = status, .amount = amount, .currency = currency});
}

qint64 project(Repo& repo, qint64 client_id, const ProjectOptions& options)
{
    return repo.create_project({.client_id = client_id,
                                .title = options.title,
                                .created_date = options.date,
                                .work_status = options.status,
                                .client_paid = options.paid,
                                .currency = options.currency,
                                .total_amount = options.amount,
                                .actor_rows = options.actors});
}
