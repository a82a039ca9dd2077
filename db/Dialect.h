#pragma once
// How a database reads the text of a statement, as far as the run must know
// it to tell where literals, quoted names and comments end; and which lines
// it may receive several to a call.
namespace dbgen {

struct SqlDialect {
    bool dollarQuotes = false;         // $tag$ ... $tag$ literals
    bool nestedBlockComments = false;  // /* /* */ */ nests
    bool hashComments = false;         // # to the end of the line
    bool backslashEscapes = false;     // \' inside every string literal
    bool ansiQuotes = false;           // "..." is a name, with no backslash escapes in it
    bool backtickNames = false;        // `name`
    bool bracketNames = false;         // [name]
    bool executableComments = false;   // /*! ... */ and /*M! ... */ hold code the server runs
    bool dashCommentNeedsBlank = false;  // "--" starts a comment only before a blank or control character
    // Statements whose rows the driver does not read: the connection stops
    // working after them (Connector/ODBC).
    bool unreadRowStatements = false;
    // "load data local" and "load xml local" read a file of the program's
    // user: refused, since the driver has no setting that turns them off.
    bool refuseLocalFiles = false;
    // "lock tables" and "unlock tables" commit the transaction (MariaDB): refused.
    bool lockTablesCommit = false;
};

// Reads text alike (every field above; a new field belongs here too).
inline bool sameReading(const SqlDialect& a, const SqlDialect& b) {
    return a.dollarQuotes == b.dollarQuotes && a.nestedBlockComments == b.nestedBlockComments &&
           a.hashComments == b.hashComments && a.backslashEscapes == b.backslashEscapes &&
           a.ansiQuotes == b.ansiQuotes && a.backtickNames == b.backtickNames && a.bracketNames == b.bracketNames &&
           a.executableComments == b.executableComments && a.dashCommentNeedsBlank == b.dashCommentNeedsBlank &&
           a.unreadRowStatements == b.unreadRowStatements && a.refuseLocalFiles == b.refuseLocalFiles &&
           a.lockTablesCommit == b.lockTablesCommit;
}

// Which statement lines may share one call.
enum class JoinKinds {
    None,
    DataChanges,            // insert, update, delete
    DataAndSchemaChanges,   // those, and table, index, view and sequence DDL, comment, grant, revoke
};

}  // namespace dbgen
