#pragma once

// Records for tests, made through the store with plain defaults, so that a
// test names only what it is about.

#include "core/store/repository.h"

#include <QString>

qint64 client(Repo& repo, const QString& name = QStringLiteral("Клієнт"));
qint64 actor(Repo& repo, const QString& name = QStringLiteral("Олена Мирна"));
// A project of the client titled "Проєкт".
qint64 project(Repo& repo, qint64 client_id, double amount, const QString& currency = QStringLiteral("UAH"),
               const QString& date = QStringLiteral("2024-01-10"),
               const QString& status = QStringLiteral("IN_PROGRESS"));
