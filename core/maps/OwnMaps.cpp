#include "OwnMaps.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace ownmaps {

namespace {

// Maps are only ever added: a number once given names the same map for the whole session, and
// a pointer to it stays valid, whichever thread holds it. Their parts are weak: alive while a
// computation holds them, or the registry for one of the maps used last.
struct Entry {
    std::unique_ptr<OwnMap> map;
    std::weak_ptr<const formula::Map> graph;
    std::weak_ptr<const formula::CompiledStep> code;
};
std::mutex guard;
std::deque<Entry> known;
std::deque<Parts> lastUsed; // the registry's own hold, the latest first

// Keeps the parts among the last used, and lets the oldest go.
void use(const Parts& p) {
    lastUsed.erase(std::remove_if(lastUsed.begin(), lastUsed.end(),
                                  [&](const Parts& q) { return q.map == p.map; }),
                   lastUsed.end());
    lastUsed.push_front(p);
    if (lastUsed.size() > static_cast<std::size_t>(KeptParts)) lastUsed.pop_back();
}

Parts compile(const std::shared_ptr<const formula::Map>& map) {
    return {map,
            std::shared_ptr<const formula::CompiledStep>(formula::CompiledStep::compile(*map))};
}

catalogue::Row rowOf(const OwnMap& m, const formula::Map& parsed) {
    catalogue::Row r{};
    r.name = m.definition.name.c_str();
    r.shortName = "eigene";
    r.preset = m.definition.home;
    r.uses = parsed.uses;
    r.preset.enabled = catalogue::InXo | catalogue::InYo;
    constexpr unsigned Inputs[] = {catalogue::InA, catalogue::InB, catalogue::InC, catalogue::InD};
    r.shownParameters = 0;
    for (int i = 0; i < 4; ++i)
        if (r.uses & (1u << i)) {
            r.preset.enabled |= Inputs[i];
            r.shownParameters = i + 1;
        }
    // The generated code takes a batch's steps in a loop of its own, and the pixels are mapped
    // after it: on the x87, which does that faster than SSE (bench_ownmaps.cpp).
    r.longArithmetic = false;
    r.autonomous = !parsed.usesK;
    return r;
}

} // namespace

const OwnMap* find(MapKind kind) {
    if (!isOwn(kind)) return nullptr;
    const std::lock_guard<std::mutex> lock(guard);
    const auto i = static_cast<std::size_t>(kind - FirstKind);
    return i < known.size() ? known[i].map.get() : nullptr;
}

Parts partsOf(const OwnMap& m) {
    // The parts this thread took last, while somebody holds them: the orbits of a grid take
    // their map's parts one after the other, each without the registry's lock. (Where the
    // graph is alive, so is the code made with it, held beside it.)
    thread_local const OwnMap* last = nullptr;
    thread_local std::weak_ptr<const formula::Map> lastGraph;
    thread_local std::weak_ptr<const formula::CompiledStep> lastCode;
    if (last == &m) {
        Parts p{lastGraph.lock(), lastCode.lock()};
        if (p.map) return p;
    }
    const std::lock_guard<std::mutex> lock(guard);
    const auto entry =
        std::find_if(known.begin(), known.end(), [&](const Entry& e) { return e.map.get() == &m; });
    Parts p{entry->graph.lock(), entry->code.lock()};
    if (!p.map) {
        // Released: the same formulas give the same graph and the same code again.
        auto parsed = formula::parse(m.definition.x, m.definition.y);
        p = compile(std::get<std::shared_ptr<const formula::Map>>(parsed));
        entry->graph = p.map;
        entry->code = p.code;
    }
    use(p);
    last = &m;
    lastGraph = p.map;
    lastCode = p.code;
    return p;
}

int partsInMemory() {
    const std::lock_guard<std::mutex> lock(guard);
    return static_cast<int>(std::count_if(known.begin(), known.end(),
                                          [](const Entry& e) { return !e.graph.expired(); }));
}

std::string messageOf(const formula::Failure& f) {
    return f.error.message + " an Stelle " + std::to_string(f.error.position) +
           (f.inY ? " in y'" : " in x'");
}

std::variant<int, Refusal> add(const Definition& d) {
    Definition def = d;
    if (def.name.empty()) def.name = DefaultName;
    const std::lock_guard<std::mutex> lock(guard);
    for (std::size_t i = 0; i < known.size(); ++i) {
        OwnMap& m = *known[i].map;
        if (m.definition.name == def.name && m.definition.x == def.x && m.definition.y == def.y) {
            // Only the home changes, which no worker reads.
            const unsigned enabled = m.row.preset.enabled;
            m.definition.home = def.home;
            m.row.preset = def.home;
            m.row.preset.enabled = enabled;
            return FirstKind + static_cast<int>(i);
        }
    }
    auto parsed = formula::parse(def.x, def.y);
    if (const auto* failure = std::get_if<formula::Failure>(&parsed))
        return Refusal{*failure, messageOf(*failure)};
    if (known.size() >= static_cast<std::size_t>(MostMaps))
        return Refusal{{},
                       "Zu viele eigene Abbildungen in dieser Sitzung (höchstens " +
                           std::to_string(MostMaps) + ")"};
    auto m = std::make_unique<OwnMap>();
    m->definition = std::move(def);
    const Parts parts = compile(std::get<std::shared_ptr<const formula::Map>>(parsed));
    m->row = rowOf(*m, *parts.map);
    known.push_back({std::move(m), parts.map, parts.code});
    use(parts);
    return FirstKind + static_cast<int>(known.size() - 1);
}

} // namespace ownmaps
