--é$CRW€Name
--

