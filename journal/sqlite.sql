-- The journal of kolvadex runs with a run key (KOLVADEX_RUN_KEY), for SQLite.
-- Run it once on the database file, for example:
--   sqlite3 /srv/qv/app.db < sqlite.sql
-- kolvadex writes only these four columns: columns of your own may be added
-- with defaults.
CREATE TABLE KOLVADEX_JOURNAL (
  RUN_KEY        TEXT    NOT NULL PRIMARY KEY,  -- at most 200 bytes
  SECTION_NAME   TEXT    NOT NULL,
  ROWS_PROCESSED INTEGER NOT NULL,
  APPLIED_AT     TEXT    NOT NULL               -- UTC, YYYY-MM-DD HH:MM:SS +00:00
);
