-- The journal of kolvadex runs with a run key (KOLVADEX_RUN_KEY), for Oracle.
-- Run it once as the owner of the application schema RARAZOVE (or prefix the
-- table's name with RARAZOVE.), for example:
--   sqlplus rarazove@QVPDB @oracle.sql
-- kolvadex writes only these four columns: columns of your own may be added
-- with defaults.
CREATE TABLE KOLVADEX_JOURNAL (
  RUN_KEY        VARCHAR2(200 BYTE)       NOT NULL,
  SECTION_NAME   VARCHAR2(4000 BYTE)      NOT NULL,
  ROWS_PROCESSED NUMBER(20)               NOT NULL,
  APPLIED_AT     TIMESTAMP WITH TIME ZONE NOT NULL,  -- SYSTIMESTAMP of the run
  CONSTRAINT KOLVADEX_JOURNAL_PK PRIMARY KEY (RUN_KEY)
);
