#include "generation/TableChanges.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace dbgen {

namespace {

using Key = std::pair<std::string, std::string>;  // schema, name

std::map<Key, const CatalogObject*> byKey(const Catalog& c) {
    std::map<Key, const CatalogObject*> out;
    for (const CatalogObject& o : c.objects) out.emplace(Key{o.schema, o.name}, &o);
    return out;
}

}  // namespace

std::vector<TableChange> tableChanges(const Catalog& before, const Catalog& after) {
    const std::map<Key, const CatalogObject*> was = byKey(before), is = byKey(after);
    const bool identitiesCompare = before.query == after.query;
    std::vector<TableChange> out;
    const auto add = [&](TableChange::What what, const CatalogObject& o) {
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
    std::sort(out.begin(), out.end(), [](const TableChange& a, const TableChange& b) {
        return std::tie(a.what, a.name) < std::tie(b.what, b.name);
    });
    return out;
}

}  // namespace dbgen
