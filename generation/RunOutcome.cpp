/*
 * Builds the text for what a database kept of an uncommitted run, adding why the tables could not
 * be listed.
 */
#include "generation/RunOutcome.h"

#include "generation/TableChanges.h"

namespace dbgen {

std::string keptChangesText(const KeptChanges& kept, bool commitUnknown) {
    std::string text = describeKeptChanges(kept.committedThrough, kept.tables, commitUnknown);
    if (!kept.listError.empty())
        text += " The tables could not be listed to name those it created or dropped: " + kept.listError;
    return text;
}

}  // namespace dbgen
