-- $CRW Sales_fact
create table Sales_fact (id integer)
