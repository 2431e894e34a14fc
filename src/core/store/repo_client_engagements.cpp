// What deleting a client takes with it on the voice actors' side.
#include "core/store/repository.h"

Rows Repo::list_client_paid_engagements(qint64 client_id)
{
    // One row per actor: the engagements on the client's projects that are
    // marked paid to the actor. Deleting the client deletes them, and the
    // money paid for them becomes the actor's free balance again.
    return query_rows(conn,
                      QStringLiteral("SELECT COALESCE(NULLIF(TRIM(va.display_name), ''), pva.voice_actor_name_snapshot) "
                                     "AS actor_name, COUNT(*) AS engagements "
                                     "FROM project_voice_actors pva "
                                     "JOIN projects p ON p.id = pva.project_id "
                                     "LEFT JOIN voice_actors va ON va.id = pva.voice_actor_id "
                                     "WHERE p.client_id = ? AND pva.paid_to_actor > 0 AND pva.fee > 0 "
                                     "GROUP BY actor_name ORDER BY actor_name COLLATE UKR"),
                      {client_id});
}
