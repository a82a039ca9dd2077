/*
 * Turns ODBC return codes into thrown Errors: check lets success, success with info and no data
 * pass, throws at once on an invalid handle, and otherwise reads the handle's diagnostic records
 * and builds an Error from them. The traits' callbacks pick the error number and the advice.
 * allocate makes a child handle and checks the result against the parent.
 */
#include "db/odbc/Gateway.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

namespace dbgen::odbc {

Diagnostics readDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    Diagnostics out;
    if (handle == SQL_NULL_HANDLE) return out;
    // Records 1 to 63 are read, stopping at the first call that fails.
    for (SQLSMALLINT i = 1; i < 64; ++i) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLCHAR> text(512);
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, text.data(),
                                     static_cast<SQLSMALLINT>(text.size()), &len);
        // A message that did not fit (for example, len 700 against 512) is read again into a
        // buffer of len plus one, leaving room for the terminator.
        if (rc == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(text.size())) {
            text.assign(static_cast<size_t>(len) + 1, 0);
            rc = SQLGetDiagRec(type, handle, i, state, &native, text.data(),
                               static_cast<SQLSMALLINT>(text.size()), &len);
        }
        if (!SQL_SUCCEEDED(rc)) break;
        // A negative len counts as 0, and n never reaches past the buffer's last byte before the
        // terminator.
        size_t n = std::min<size_t>(std::max<SQLSMALLINT>(len, 0), text.size() - 1);
        DiagRecord r;
        r.state.assign(reinterpret_cast<char*>(state), strnlen(reinterpret_cast<char*>(state), 5));
        r.native = native;
        r.message.assign(reinterpret_cast<char*>(text.data()), n);
        while (!r.message.empty() && (r.message.back() == '\n' || r.message.back() == '\r'))
            r.message.pop_back();
        out.push_back(std::move(r));
    }
    return out;
}

Error makeError(const Diagnostics& recs, const char* what, const DatabaseTraits& traits) {
    std::int32_t number = 0;
    // The first record that traits.number maps to a nonzero number decides; if none does, the
    // first record's state is attached and the number becomes DatabaseError.
    const DiagRecord* deciding = recs.empty() ? nullptr : &recs.front();
    for (const auto& r : recs) {
        number = traits.number ? traits.number(r) : 0;
        if (number != 0) {
            deciding = &r;
            break;
        }
    }
    if (number == 0) number = err::DatabaseError;
    Why advice = Why::None;
    for (const auto& r : recs)
        if (advice == Why::None && traits.explanation) advice = traits.explanation(r);
    if (advice == Why::None && number == err::ConnectionLost) advice = Why::ConnectionLostAdvice;
    Error e = Error::said(number, recs, advice, what);
    if (deciding) e.diagnostic(deciding->state, deciding->native);
    return e;
}

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what, const DatabaseTraits& traits) {
    // SQL_NO_DATA passes, so callers that care must test rc themselves.
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) return;
    if (rc == SQL_INVALID_HANDLE) throw Error(err::DatabaseError, Why::InvalidHandle, {what});
    throw makeError(readDiagnostics(type, handle), what, traits);
}

Handle allocate(SQLSMALLINT type, const Handle& parent, const char* what, const DatabaseTraits& traits) {
    Handle h(type);
    // Failure diagnostics come from the parent, because the new handle may not exist.
    check(SQLAllocHandle(type, parent.get(), h.receive()), parent, what, traits);
    return h;
}

}  // namespace dbgen::odbc
