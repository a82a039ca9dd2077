-- $CRW T_factselect 1x
y