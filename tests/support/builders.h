#pragma once

// Records for tests, made through the store with plain defaults, so that a
// test names only what it is about.

#include "core/store/repository.h"

#include <QString>
#include <QVector>

#include <optional>

// A client known by its display name alone.
qint64 client(Repo& repo, const QString& name = QStringLiteral("Клієнт"));

// A company client: `company` is the company name and, unless `display` is
// given, the display name too. Fields left unset are not stored.
struct ClientOptions {
    QString company;
    QString display;
    std::optional<QString> person; // the responsible person
    std::optional<QString> email;
    std::optional<QString> phone;
};
qint64 client(Repo& repo, const ClientOptions& options);

struct ActorOptions {
    QString phone;
    QString email;
};
qint64 actor(Repo& repo, const QString& name = QStringLiteral("Олена Мирна"), const ActorOptions& options = {});

// A project of the client titled "Проєкт".
qint64 project(Repo& repo, qint64 client_id, double amount, const QString& currency = QStringLiteral("UAH"),
               const QString& date = QStringLiteral("2024-01-10"),
               const QString& status = QStringLiteral("IN_PROGRESS"));

struct ProjectOptions {
    QString title = QStringLiteral("Проєкт");
    QString date = QStringLiteral("2024-01-10");
    QString status = QStringLiteral("IN_PROGRESS");
    int paid = 0;
    double amount = 0;
    QString currency = QStringLiteral("UAH");
    std::optional<QVector<ActorRow>> actors; // the engagements, when given
};
qint64 project(Repo& repo, qint64 client_id, const ProjectOptions& options);
