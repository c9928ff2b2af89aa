-- The journal of kolvadex runs with a run key (KOLVADEX_RUN_KEY), for
-- PostgreSQL. Run it once in the application schema (rarazove, or "RARAZOVE"
-- where the schema has that name), for example:
--   psql -d qvprod -c 'SET search_path TO rarazove' -f postgresql.sql
-- kolvadex writes only these four columns: columns of your own may be added
-- with defaults.
CREATE TABLE KOLVADEX_JOURNAL (
  RUN_KEY        varchar(200) NOT NULL PRIMARY KEY,
  SECTION_NAME   text         NOT NULL,
  ROWS_PROCESSED bigint       NOT NULL,
  APPLIED_AT     timestamptz  NOT NULL  -- the time just before the commit
);
