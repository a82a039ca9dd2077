#pragma once
// A run that changes nothing: the script read to its end and sorted by line
// kind, and for each table directive what a replacement would find and drop
// now, found by probing inside a transaction that is rolled back.
#include "db/Connection.h"
#include "db/Error.h"
#include "script/Statements.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace dbgen {

struct DirectiveCheck {
    std::uint64_t line = 0;
    std::string name;
    bool exists = false;
    bool asked = false;                   // the first existing table of a run is the one asked about
    std::vector<std::string> wouldDrop;   // on Yes: the table, then its numbered dimension tables
    // Of those, the ones the drops, tried in a transaction rolled back at
    // once, could not drop, with why (another table or a view still refers
    // to it); not tried where table changes commit by themselves.
    std::vector<std::pair<std::string, Error>> cannotDrop;
    bool dropsTried = false;
    std::optional<Error> probeError;      // a probe that failed for another reason than "no such table"
    // Dimension tables whose probe failed so: a Yes tries to drop them, as
    // it does any it finds.
    std::vector<std::pair<std::string, Error>> unprobed;
    bool notATableName = false;           // nothing is probed or dropped for it; probeError says why
};

struct ScriptCheck {
    std::uint64_t lines = 0, statements = 0, comments = 0, directives = 0;
    std::vector<DirectiveCheck> checks;
    struct Refused {
        std::uint64_t line;
        Error why;
    };
    std::vector<Refused> refused;  // lines a run would refuse to send (it then fails there)
    // Statement lines that plainly go on on the next line, where a script has one statement per line.
    std::vector<std::uint64_t> goOn;
    // A table the script creates that exists now, and that neither a
    // directive's Yes nor a drop in the script removes before: the run
    // would fail at that line.
    struct Existing {
        std::uint64_t line;
        std::string table;
        // The probe failed for another reason than "no such table": whether
        // the run fails there cannot be told.
        std::optional<Error> probeError = {};
    };
    std::vector<Existing> existing;
    std::string encoding;           // the encoding the script was read in
    bool encodingFromMark = false;  // ... as its byte-order mark says
};

// Raises dbgen::Error for a file or connection failure.
// `encoding` is that of a script without a byte-order mark (empty: UTF-8).
ScriptCheck checkScript(const std::string& scriptPath, Connection& connection, const std::string& encoding = {},
                        ScriptFormat format = ScriptFormat::Lines);

}  // namespace dbgen
