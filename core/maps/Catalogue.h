// The one place that says what each entry of the chooser is: its row (list text, preset, inputs,
// parameters) and its formulas, one struct per entry in Maps.h, in the order of the list. The
// run, the analyses, the presets, the texts and the command line ask here; a new map is one
// struct and its place in Entries. The user's own maps (OwnMaps.h) come after the entries, with
// numbers of their own: row, entryName, isOrbit and visit take them as they take an entry.
#pragma once

#include "Maps.h"
#include "OwnMaps.h"

#include <array>
#include <tuple>
#include <utility>

namespace catalogue {

using Entries =
    std::tuple<maps::Peitgen, maps::Henon, maps::Gingerbreadman, maps::Eiffel, maps::MartinOrgan,
               maps::Tapete, maps::Massenpunktbewegung, maps::LinearesSystem, maps::Lissajous,
               maps::Martin2, maps::Toda, maps::Mira, maps::Henon2>;

constexpr int Count = static_cast<int>(std::tuple_size_v<Entries>);

// Whether kind is an entry of the chooser (-1 is none).
constexpr bool isEntry(MapKind kind) {
    return kind >= 0 && kind < Count;
}

namespace detail {
template <std::size_t... I>
constexpr std::array<const Row*, Count> rowsOf(std::index_sequence<I...>) {
    return {&std::tuple_element_t<I, Entries>::row...};
}
template <std::size_t... I>
constexpr std::array<Family, Count> familiesOf(std::index_sequence<I...>) {
    return {std::tuple_element_t<I, Entries>::family...};
}
template <class F, std::size_t... I>
void visit(MapKind kind, F& f, std::index_sequence<I...>) {
    (void)((kind == static_cast<int>(I) ? (f(std::tuple_element_t<I, Entries>{}), true) : false) ||
           ...);
}
} // namespace detail

inline constexpr std::array<const Row*, Count> Rows =
    detail::rowsOf(std::make_index_sequence<Count>());
inline constexpr std::array<Family, Count> Families =
    detail::familiesOf(std::make_index_sequence<Count>());

// Whether kind is an entry or an own map.
inline bool isMap(MapKind kind) {
    return isEntry(kind) || ownmaps::find(kind);
}

// The row of an entry or an own map; kind must be one.
inline const Row& row(MapKind kind) {
    if (isEntry(kind)) return *Rows[static_cast<std::size_t>(kind)];
    return ownmaps::find(kind)->row;
}

// The list text of entry kind or the name of an own map, "" for none.
inline const char* entryName(MapKind kind) {
    return isMap(kind) ? row(kind).name : "";
}

// Whether kind is the orbit of a map (which the analyses take).
inline bool isOrbit(MapKind kind) {
    return isEntry(kind) ? Families[static_cast<std::size_t>(kind)] == Family::Orbit
                         : ownmaps::find(kind) != nullptr;
}
// Whether kind is a grid, which visits the picture all over (n counts its columns).
inline bool isGrid(MapKind kind) {
    return isEntry(kind) && Families[static_cast<std::size_t>(kind)] == Family::Grid;
}

// Stores the values entry kind's preset gives into s and leaves the others as they are.
void applyPreset(MapKind kind, Settings& s);
void apply(const Preset& p, Settings& s);
// A preset that gives every value of s (and switches no input on).
Preset presetOf(const Settings& s);

// Calls f with a value of the entry's struct, or of maps::Typed for an own map; nothing for a
// kind that is neither.
template <class F>
void visit(MapKind kind, F&& f) {
    if (const ownmaps::OwnMap* own = ownmaps::find(kind)) {
        if (own->row.autonomous)
            f(maps::Typed<true>{own});
        else
            f(maps::Typed<false>{own});
        return;
    }
    detail::visit(kind, f, std::make_index_sequence<Count>());
}

} // namespace catalogue
