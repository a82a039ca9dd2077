#include "app/frmDBGeneration.h"
#include "db/Error.h"

#include <QProgressBar>
#include <QPushButton>

namespace {

// name without its last `count` characters, or nullopt when it is shorter.
std::optional<std::string> dropLastChars(const std::string& name, std::size_t count) {
    std::size_t end = name.size();
    for (std::size_t removed = 0; removed < count; ++removed) {
        if (end == 0) return std::nullopt;
        --end;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    }
    return name.substr(0, end);
}

}  // namespace

// Makes room for a table the script is about to create. Never passes an
// error on: a missing table is the normal case and stays silent.
void frmDBGeneration::ReplaceExistingTable(const std::string& name) {
    try {
        // One name must not become several statements in the probe and the drops.
        if (name.find(';') != std::string::npos)
            throw dbgen::Error(dbgen::err::InvalidArgument,
                               "Invalid table name \"" + name + "\": a table name cannot contain ';'");
        cnnDB->Execute("select * from " + name, dbgen::RowLimit::One);
        if (blnReplaceAll) return;

        const QString shown = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        const bool replace = askYesNo(QString(), QStringLiteral("Table ") + shown +
                                                     QStringLiteral(" already exists. Do you want to replace it? "
                                                                    "If click Yes, all ") +
                                                     shown + QStringLiteral("  related tables will be replaced."));
        if (replace) {
            blnReplaceAll = true;
            cnnDB->Execute("drop table " + name);
            const std::optional<std::string> base = dropLastChars(name, 5);
            if (!base)
                throw dbgen::Error(dbgen::err::InvalidArgument,
                                   "Invalid procedure call or argument: the table name \"" + name +
                                       "\" is shorter than five characters, so it has no dimension tables");
            const std::string prefix = "drop table " + *base + "dim";
            // Ends at the first drop that fails, normally a table that does not exist.
            for (std::int16_t counter = 1;; ++counter) {
                cnnDB->Execute(prefix + std::to_string(counter));
                if (counter == INT16_MAX)
                    throw dbgen::Error(dbgen::err::Overflow, "Overflow: more than 32767 dimension tables");
            }
        }

        try {
            cnnDB->RollbackTrans();
        } catch (...) {
            // The user said No: whatever happens, this run commits nothing.
            blnCancel = true;
            throw;
        }
        intTransOpen = 0;
        blnCancel = true;
        stopBusyLook();
    } catch (const dbgen::Error& e) {
        if (e.number() == dbgen::err::TableNotFound) return;
        say(QString(), QStringLiteral("Error: ") + QString::number(e.number()) + QStringLiteral("  ") +
                           QString::fromStdString(e.description()));
    } catch (const std::exception& e) {
        say(QString(), QStringLiteral("Error: ") + QString::number(dbgen::err::DatabaseError) +
                           QStringLiteral("  ") + QString::fromUtf8(e.what()));
    }
}
