#include "datasources/DataSources.h"

#include <sql.h>
#include <sqlext.h>

namespace dbgen {

std::vector<std::string> systemDataSourceNames() {
    std::vector<std::string> names;
    SQLHENV env = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return names;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLUSMALLINT direction = SQL_FETCH_FIRST_SYSTEM;
    for (;;) {
        SQLCHAR name[256];
        SQLSMALLINT nameLen = 0;
        SQLCHAR desc[256];
        SQLSMALLINT descLen = 0;
        SQLRETURN rc = SQLDataSources(env, direction, name, sizeof name, &nameLen, desc, sizeof desc, &descLen);
        if (!SQL_SUCCEEDED(rc)) break;
        // A name that does not fit the buffer ends the list.
        if (nameLen >= static_cast<SQLSMALLINT>(sizeof name)) break;
        names.emplace_back(reinterpret_cast<char*>(name), static_cast<size_t>(nameLen));
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return names;
}

}  // namespace dbgen
