/*
 * Lays out the whole SQLite database as one script. Projects, client payments, documents and sent
 * letters hang on clients, line items and voice actor fees hang on projects, and document_projects
 * ties documents to the projects they cover. Deleting a client cascades to its projects, payments,
 * documents and letters, while deleting a voice actor takes their payments but only clears the
 * link in project_voice_actors and documents. The *_snapshot columns hold their own copy of a
 * name, number or amount, so a line item still has its service name once service_id is null. The
 * journal tables declare no foreign keys, so their entries outlive the records they describe.
 */
#include "core/store/schema.h"

// IF NOT EXISTS goes by name alone: an index edited here under its old name stays as it was in an
// existing database. SQLite applies the REFERENCES actions only on connections with foreign_keys
// switched on. A query gets its order from idx_projects_list_order only if its ORDER BY repeats
// the CASE expression: COMPLETED with client_paid 0 gives 2, COMPLETED with 1 gives 3, and so does
// any client_paid other than 0 or 1. CHECK (id = 1) holds studio_profile to a single row. The
// partial journal indexes leave out changes without that owner, so they serve only lookups by a
// non-null id.
const char* const SCHEMA_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS studio_profile (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    supplier_requisites_text TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS clients (
    id INTEGER PRIMARY KEY,
    display_name TEXT NOT NULL,
    company_name TEXT,
    responsible_person_name TEXT,
    phone TEXT,
    email TEXT,
    requisites_text TEXT NOT NULL DEFAULT '',
    legal_block_text TEXT NOT NULL DEFAULT '',
    authorized_signer_name TEXT NOT NULL DEFAULT '',
    authorized_signer_position TEXT NOT NULL DEFAULT '',
    contract_number TEXT,
    contract_date_text TEXT,
    notes TEXT,
    project_folder_path TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_clients_display_name ON clients(display_name);

CREATE TABLE IF NOT EXISTS voice_actors (
    id INTEGER PRIMARY KEY,
    first_name TEXT NOT NULL,
    last_name TEXT NOT NULL,
    display_name TEXT NOT NULL,
    phone TEXT,
    email TEXT,
    payment_details_text TEXT,
    photo_path TEXT,
    notes TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    deleted_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_voice_actors_display_name ON voice_actors(display_name);
CREATE INDEX IF NOT EXISTS idx_voice_actors_active ON voice_actors(is_active);

CREATE TABLE IF NOT EXISTS projects (
    id INTEGER PRIMARY KEY,
    project_number INTEGER NOT NULL UNIQUE,
    client_id INTEGER NOT NULL REFERENCES clients(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    created_date TEXT NOT NULL,
    work_status TEXT NOT NULL CHECK (work_status IN ('IN_PROGRESS', 'COMPLETED')),
    client_paid INTEGER NOT NULL DEFAULT 0,
    currency TEXT NOT NULL DEFAULT 'UAH',
    total_amount REAL NOT NULL DEFAULT 0,
    notes TEXT,
    project_folder_path TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_projects_client_id ON projects(client_id);
CREATE INDEX IF NOT EXISTS idx_projects_project_number ON projects(project_number);
CREATE INDEX IF NOT EXISTS idx_projects_created_date ON projects(created_date);
CREATE INDEX IF NOT EXISTS idx_projects_work_status ON projects(work_status);
CREATE INDEX IF NOT EXISTS idx_projects_client_paid ON projects(client_paid);
-- The projects list's order (status group, newest first): its first screenful
-- is read without sorting the whole table.
CREATE INDEX IF NOT EXISTS idx_projects_list_order ON projects(
    (CASE WHEN work_status = 'IN_PROGRESS' AND client_paid = 0 THEN 0
          WHEN work_status = 'IN_PROGRESS' AND client_paid = 1 THEN 1
          WHEN work_status = 'COMPLETED' AND client_paid = 0 THEN 2 ELSE 3 END),
    created_date DESC, project_number DESC);

CREATE TABLE IF NOT EXISTS client_payments (
    id INTEGER PRIMARY KEY,
    client_id INTEGER NOT NULL REFERENCES clients(id) ON DELETE CASCADE,
    payment_date TEXT NOT NULL,
    amount REAL NOT NULL DEFAULT 0,
    currency TEXT NOT NULL DEFAULT 'UAH',
    comment TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_client_payments_client_id ON client_payments(client_id);
CREATE INDEX IF NOT EXISTS idx_client_payments_payment_date ON client_payments(payment_date);

-- The official rate of a client payment in a foreign currency, for the
-- income register: it lives beside the payment and never changes a balance,
-- a debt or a document. `source` is 'typed' or 'imported' (from a rate file).
CREATE TABLE IF NOT EXISTS payment_rates (
    payment_id INTEGER PRIMARY KEY REFERENCES client_payments(id) ON DELETE CASCADE,
    rate REAL NOT NULL CHECK (rate > 0),
    source TEXT NOT NULL CHECK (source IN ('typed', 'imported')),
    rate_date TEXT,
    updated_at TEXT
);

CREATE TABLE IF NOT EXISTS voice_actor_payments (
    id INTEGER PRIMARY KEY,
    voice_actor_id INTEGER NOT NULL REFERENCES voice_actors(id) ON DELETE CASCADE,
    payment_date TEXT NOT NULL,
    amount REAL NOT NULL DEFAULT 0,
    currency TEXT NOT NULL DEFAULT 'UAH',
    comment TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_voice_actor_payments_actor_id ON voice_actor_payments(voice_actor_id);
CREATE INDEX IF NOT EXISTS idx_voice_actor_payments_payment_date ON voice_actor_payments(payment_date);

CREATE TABLE IF NOT EXISTS service_catalog (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    is_active INTEGER NOT NULL DEFAULT 1,
    deleted_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS project_line_items (
    id INTEGER PRIMARY KEY,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    service_id INTEGER REFERENCES service_catalog(id) ON DELETE SET NULL,
    service_name_snapshot TEXT NOT NULL,
    amount REAL NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_line_items_project_id ON project_line_items(project_id);

CREATE TABLE IF NOT EXISTS project_voice_actors (
    id INTEGER PRIMARY KEY,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    voice_actor_id INTEGER REFERENCES voice_actors(id) ON DELETE SET NULL,
    voice_actor_name_snapshot TEXT NOT NULL,
    fee REAL NOT NULL DEFAULT 0,
    fee_currency TEXT NOT NULL DEFAULT 'UAH',
    paid_to_actor INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_pva_project_id ON project_voice_actors(project_id);
CREATE INDEX IF NOT EXISTS idx_pva_voice_actor_id ON project_voice_actors(voice_actor_id);
CREATE INDEX IF NOT EXISTS idx_pva_paid_to_actor ON project_voice_actors(paid_to_actor);

CREATE TABLE IF NOT EXISTS documents (
    id INTEGER PRIMARY KEY,
    doc_type TEXT NOT NULL CHECK (doc_type IN ('INVOICE', 'ACT', 'CLIENT_REPORT', 'ACTOR_REPORT', 'CONTRACT_FILE')),
    client_id INTEGER REFERENCES clients(id) ON DELETE CASCADE,
    voice_actor_id INTEGER REFERENCES voice_actors(id) ON DELETE SET NULL,
    doc_number TEXT NOT NULL,
    related_invoice_id INTEGER REFERENCES documents(id) ON DELETE SET NULL,
    currency TEXT,
    total_amount REAL NOT NULL DEFAULT 0,
    created_date TEXT NOT NULL,
    with_contract INTEGER NOT NULL DEFAULT 0,
    contract_number_snapshot TEXT,
    contract_date_snapshot TEXT,
    file_path TEXT NOT NULL,
    notes TEXT,
    project_folder_path TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_documents_client_id ON documents(client_id);
CREATE INDEX IF NOT EXISTS idx_documents_voice_actor_id ON documents(voice_actor_id);
CREATE INDEX IF NOT EXISTS idx_documents_type ON documents(doc_type);
CREATE INDEX IF NOT EXISTS idx_documents_doc_number ON documents(doc_number);

CREATE TABLE IF NOT EXISTS document_projects (
    id INTEGER PRIMARY KEY,
    document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    project_number_snapshot INTEGER NOT NULL,
    project_title_snapshot TEXT NOT NULL,
    project_date_snapshot TEXT NOT NULL,
    amount_snapshot REAL NOT NULL,
    currency_snapshot TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_document_projects_document_id ON document_projects(document_id);
CREATE INDEX IF NOT EXISTS idx_document_projects_project_id ON document_projects(project_id);

-- A letter to a voice actor names no client; a reminder names no document
-- but the template it was written from.
CREATE TABLE IF NOT EXISTS email_send_history (
    id INTEGER PRIMARY KEY,
    client_id INTEGER REFERENCES clients(id) ON DELETE CASCADE,
    document_id INTEGER REFERENCES documents(id) ON DELETE CASCADE,
    sent_to_email TEXT NOT NULL,
    sent_at TEXT NOT NULL,
    subject_snapshot TEXT NOT NULL,
    body_snapshot TEXT NOT NULL,
    created_at TEXT NOT NULL,
    template_key TEXT
);
CREATE INDEX IF NOT EXISTS idx_email_history_client_id ON email_send_history(client_id);
CREATE INDEX IF NOT EXISTS idx_email_history_document_id ON email_send_history(document_id);
CREATE INDEX IF NOT EXISTS idx_email_history_sent_at ON email_send_history(sent_at);

CREATE TABLE IF NOT EXISTS app_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

-- The journal: one row per user action, one row per record it changed. The
-- fields with their old and new values are a CBOR array in `data`; the
-- owners (client, project, voice actor) come from the record's own values.
CREATE TABLE IF NOT EXISTS journal_actions (
    id INTEGER PRIMARY KEY,
    at TEXT NOT NULL,
    kind TEXT NOT NULL,
    undoes_action_id INTEGER,
    undone_by_action_id INTEGER
);
CREATE INDEX IF NOT EXISTS idx_journal_actions_at ON journal_actions(at);

CREATE TABLE IF NOT EXISTS journal_changes (
    id INTEGER PRIMARY KEY,
    action_id INTEGER NOT NULL,
    table_name TEXT NOT NULL,
    row_id INTEGER NOT NULL,
    op TEXT NOT NULL CHECK (op IN ('I', 'U', 'D')),
    data BLOB NOT NULL,
    client_id INTEGER,
    project_id INTEGER,
    voice_actor_id INTEGER,
    label TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_journal_changes_action ON journal_changes(action_id);
CREATE INDEX IF NOT EXISTS idx_journal_changes_row ON journal_changes(table_name, row_id);
CREATE INDEX IF NOT EXISTS idx_journal_changes_client ON journal_changes(client_id, action_id) WHERE client_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_journal_changes_project ON journal_changes(project_id, action_id) WHERE project_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_journal_changes_actor ON journal_changes(voice_actor_id, action_id) WHERE voice_actor_id IS NOT NULL;
)SQL";
