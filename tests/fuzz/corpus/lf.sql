-- unix
select 1
-- $RDW x
