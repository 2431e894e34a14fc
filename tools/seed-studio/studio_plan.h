#pragma once

// The demo studio as a plan: every client, actor, project, payment and
// document with its dates, made from a fixed seed before anything is written.
// The fill (studio_fill.cpp) then writes the plan through Repo.

#include <QDate>
#include <QString>
#include <QTime>
#include <QVector>

// How many records of each kind; every count scales with the factor and is at
// least 1 (a studio with one actor would have no actor left after deleting one,
// so there are at least two actors).
struct SeedCounts {
    int clients = 0;
    int voice_actors = 0;
    int deleted_voice_actors = 0;
    int projects = 0;
    int engagements = 0;
    int client_payments = 0;
    int actor_payments = 0;
    int invoices = 0;
    int acts = 0;
    int client_reports = 0;
    int actor_reports = 0;

    int documents() const { return invoices + acts + client_reports + actor_reports; }
    static SeedCounts for_factor(double factor);
};

// The studio's history runs over these dates; nothing depends on today's date.
inline const QDate SEED_FIRST_DAY(2016, 1, 11);
inline const QDate SEED_LAST_DAY(2026, 12, 10);

struct PlanClient {
    QString display_name;
    QString company_name; // empty: the store copies the display name
    QString responsible_person_name;
    QString phone;
    QString email;
    QString requisites_text;
    QString legal_block_text;
    QString authorized_signer_name;
    QString authorized_signer_position;
    QString contract_number;    // empty: none
    QString contract_date_text; // empty: none
    QString notes;              // empty: none
    QDate since;
    QDate until;
    double weight = 1;
    QString main_currency = "UAH";
    QString second_currency;     // empty: one currency only
    double second_share = 0;
    bool wants_documents = false;
};

struct PlanActor {
    QString display_name;
    QString phone;
    QString email;
    QString payment_details;
    QString notes;
    QDate since;
    QDate until;
    double weight = 1;
    bool deleted = false;
    bool foreign_fees = false;
};

struct PlanEngagement {
    int actor = 0;
    double fee = 0;
    QString currency = "UAH";
    QDate paid_on; // invalid: never paid
};

struct PlanProject {
    int client = 0;
    QString title;
    QDate date;
    QString notes;
    bool completed = true;
    bool completed_later = false; // created in progress, completed afterwards
    QString currency = "UAH";
    double amount = 0;
    QVector<PlanEngagement> engagements;
    QDate paid_on; // invalid: never marked paid
};

// A payment and the items it pays for (marked right after it is recorded).
struct PlanPayment {
    int owner = 0; // client or actor index
    QDate date;
    double amount = 0;
    QString currency = "UAH";
    QString comment;
    QVector<int> marks; // project indices
};

struct PlanDocument {
    QString doc_type; // INVOICE, ACT, CLIENT_REPORT, ACTOR_REPORT
    int client = -1;
    int actor = -1;
    QDate date;
    QTime time;              // invoices and acts: the time in the number
    QVector<int> projects;   // covered project indices, in snapshot order
    QVector<int> invoices;   // acts: plan indices of the invoices, in chosen order
    QDate period_start;      // reports
    QDate period_end;
    bool unpaid_only = false;
    bool free_only = false;
};

struct StudioPlan {
    SeedCounts counts;
    QVector<PlanClient> clients;
    QVector<PlanActor> actors;
    QVector<PlanProject> projects;          // in date order: the order of creation
    QVector<PlanPayment> client_payments;   // in date order
    QVector<PlanPayment> actor_payments;    // in date order
    QVector<PlanDocument> documents;        // in creation order (date, then type)
};

StudioPlan make_studio_plan(double factor, quint32 seed);
