// Generic settings and the studio's title and logo.
#include "core/store/repository.h"

#include <SQLiteCpp/Transaction.h>

QString Repo::get_app_setting(const QString& key, const QString& fallback)
{
    return get_setting(conn, key, fallback);
}

void Repo::set_app_setting(const QString& key, const QString& value)
{
    JournalAction action(conn, "set_app_setting");
    set_setting(conn, key, value);
    action.commit();
}

QMap<QString, QString> Repo::get_studio_branding()
{
    QMap<QString, QString> branding;
    branding["studio_title"] = get_setting(conn, "studio_title", APP_TITLE);
    branding["studio_logo_path"] = get_setting(conn, "studio_logo_path", QString(""));
    return branding;
}

void Repo::save_studio_branding(const QString& studio_title, const QString& studio_logo_path)
{
    const QString title = studio_title.trimmed();
    JournalAction action(conn, "save_studio_branding");
    set_setting(conn, "studio_title", title.isEmpty() ? APP_TITLE : title);
    // A path is kept as it is: a file name may end in a blank.
    set_setting(conn, "studio_logo_path", studio_logo_path.trimmed().isEmpty() ? QString() : studio_logo_path);
    action.commit();
}
