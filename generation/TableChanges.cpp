/*
 * Works out the tables, views and sequences a run left changed. tableChanges keys both catalogs by
 * schema and name, then sorts what was created, dropped or made anew. TableReaches follows the
 * run's statements and collects the lower-cased schema and table names they reach. It tracks the
 * current schema through each statement's use. Its reaches() can serve as the filter that
 * tableChanges takes.
 */
#include "generation/TableChanges.h"

#include "script/LineLexer.h"
#include "script/TableNames.h"
#include "script/Words.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace dbgen {

namespace {

using Key = std::pair<std::string, std::string>;  // schema, name

std::map<Key, const CatalogObject*> byKey(const Catalog& c) {
    std::map<Key, const CatalogObject*> out;
    // On a duplicate schema and name, emplace keeps the first object listed.
    for (const CatalogObject& o : c.objects) out.emplace(Key{o.schema, o.name}, &o);
    return out;
}

std::string lower(std::string text) {
    for (char& c : text) c = asciiLower(static_cast<unsigned char>(c));
    return text;
}

}  // namespace

TableReaches::TableReaches(std::string home)
    : home_(lower(home)), current_(home_), currentSpelled_(home), spelled_{std::move(home)} {}

bool TableReaches::line(std::string_view text, const SqlDialect& dialect) {
    bool unknown = false;
    for (const std::string_view statement : statementsOf(text, dialect)) {
        const TableReach reach = tableReach(statement);
        for (const std::string& t : reach.tables) table(t);
        for (const std::string& s : reach.schemas) {
            spelled_.insert(nameParts(s).second);
            schemas_.insert(lower(nameParts(s).second));
        }
        // A statement whose reach is unknown counts the whole current schema as reached.
        if (reach.anyInSchema) {
            unknown = true;
            spelled_.insert(currentSpelled_);
            schemas_.insert(current_);
        }
        // The switch happens after the statement's own names are counted, so they fall in the
        // schema that was current before it.
        if (!reach.use.empty()) {
            currentSpelled_ = nameParts(reach.use).second;
            current_ = lower(currentSpelled_);
        }
    }
    return unknown;
}

void TableReaches::table(std::string_view written) {
    auto [schema, name] = nameParts(written);
    spelled_.insert(schema.empty() ? currentSpelled_ : schema);
    tables_.emplace(schema.empty() ? current_ : lower(std::move(schema)), lower(std::move(name)));
}

bool TableReaches::reaches(const CatalogObject& o) const {
    // An object listed without a schema belongs to the home schema.
    const std::string schema = o.schema.empty() ? home_ : lower(o.schema);
    return schemas_.count(schema) > 0 || tables_.count({schema, lower(o.name)}) > 0;
}

std::vector<TableChange> tableChanges(const Catalog& before, const Catalog& after,
                                      const std::function<bool(const CatalogObject&)>& reached) {
    const std::map<Key, const CatalogObject*> was = byKey(before), is = byKey(after);
    // Identities are compared only when the same query produced both lists.
    const bool identitiesCompare = before.query == after.query;
    std::vector<TableChange> out;
    const auto add = [&](TableChange::What what, const CatalogObject& o) {
        if (reached && !reached(o)) return;
        // Names in the home schema stay unqualified, and others become "schema.name".
        const bool home = o.schema.empty() || o.schema == before.home;
        out.push_back({what, home ? o.name : o.schema + "." + o.name, o.kind});
    };
    for (const auto& [key, now] : is) {
        const auto old = was.find(key);
        if (old == was.end()) {
            add(TableChange::What::Created, *now);
        } else if (old->second->kind != now->kind) {
            add(TableChange::What::Dropped, *old->second);
            add(TableChange::What::Created, *now);
        } else if (identitiesCompare && !now->identity.empty() && old->second->identity != now->identity) {
            add(TableChange::What::MadeAnew, *now);
        }
    }
    for (const auto& [key, old] : was)
        if (is.find(key) == is.end()) add(TableChange::What::Dropped, *old);
    // Sorted by the enum's order (Created, Dropped, MadeAnew) and then by name.
    std::sort(out.begin(), out.end(), [](const TableChange& a, const TableChange& b) {
        return std::tie(a.what, a.name) < std::tie(b.what, b.name);
    });
    return out;
}

}  // namespace dbgen
