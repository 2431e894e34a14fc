#pragma once

// The schema script: every table followed by its indexes, each created only
// when it does not exist yet. Existing tables are never altered by it.
extern const char* const SCHEMA_SQL;
