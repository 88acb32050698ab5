#include "OwnMaps.h"

#include <deque>
#include <mutex>

namespace ownmaps {

namespace {

// Maps are only ever added: a number once given names the same map for the whole session, and
// a pointer to it stays valid, whichever thread holds it.
std::mutex guard;
std::deque<std::unique_ptr<OwnMap>> known;

catalogue::Row rowOf(const OwnMap& m) {
    catalogue::Row r{};
    r.name = m.definition.name.c_str();
    r.shortName = "eigene";
    r.preset = m.definition.home;
    r.uses = m.map->uses;
    r.preset.enabled = catalogue::InXo | catalogue::InYo;
    constexpr unsigned Inputs[] = {catalogue::InA, catalogue::InB, catalogue::InC, catalogue::InD};
    r.shownParameters = 0;
    for (int i = 0; i < 4; ++i)
        if (r.uses & (1u << i)) {
            r.preset.enabled |= Inputs[i];
            r.shownParameters = i + 1;
        }
    // The code calls functions of the library: the pixels are mapped in SSE beside it.
    r.longArithmetic = true;
    r.autonomous = !m.map->usesK;
    return r;
}

} // namespace

const OwnMap* find(MapKind kind) {
    if (!isOwn(kind)) return nullptr;
    const std::lock_guard<std::mutex> lock(guard);
    const auto i = static_cast<std::size_t>(kind - FirstKind);
    return i < known.size() ? known[i].get() : nullptr;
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
        OwnMap& m = *known[i];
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
    m->map = std::get<std::shared_ptr<const formula::Map>>(parsed);
    m->code = formula::CompiledStep::compile(*m->map);
    m->row = rowOf(*m);
    known.push_back(std::move(m));
    return FirstKind + static_cast<int>(known.size() - 1);
}

} // namespace ownmaps
