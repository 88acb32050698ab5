// The user's own maps: two typed formulas with a name and a home (window, start, parameters),
// named for the whole session by a number of their own beyond the chooser's entries, so that
// pictures, views and the analyses name them as they name a built-in map. The same formulas
// under the same name are the same map. What is large of a map (its graph with the derivatives,
// its code) is kept while something computes with it and for the few maps used last; it is made
// again from the formulas when it is wanted after that, the same bit for bit.
#pragma once

#include "Formula.h"
#include "FormulaJit.h"
#include "Maps.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace ownmaps {

// The most operations of a map's graph (its formulas with their derivatives) that make short
// formulas: their steps are quick enough to go in full batches and in lockstep.
constexpr std::size_t ShortFormula = 400;

// The first number of an own map; the entries of the chooser come before it.
constexpr int FirstKind = 1000;
// At most this many own maps in one session (each keeps its graph and a page of code).
constexpr int MostMaps = 10000;

// The name a map without one is called by.
inline constexpr const char* DefaultName = "Eigene Abbildung";

struct Definition {
    std::string name; // empty: DefaultName
    std::string x, y; // x' = ..., y' = ...
    // Where the map starts: its window, start, parameters and depth (the flags are set by add).
    catalogue::Preset home{200000, -2, 2, -2, 2, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0};
};

struct OwnMap {
    Definition definition;
    catalogue::Row row; // as the catalogue's rows, its name the map's
};

// What a computation takes of a map: its graph and its code (empty where no code can be
// generated). Holding them keeps them.
struct Parts {
    std::shared_ptr<const formula::Map> map;
    std::shared_ptr<const formula::CompiledStep> code;
};
// The parts of a map of this registry, made again where they were released.
Parts partsOf(const OwnMap& m);
// How many maps have their parts kept by the registry itself (the ones used last).
constexpr int KeptParts = 8;
// How many maps have parts in memory now (the registry's and those held elsewhere).
int partsInMemory();

inline bool isOwn(MapKind kind) {
    return kind >= FirstKind;
}

// The own map of that number; nullptr for none.
const OwnMap* find(MapKind kind);

// Why a map is refused: the formula's error, or too many maps.
struct Refusal {
    formula::Failure failure;
    std::string message; // the whole German message, with its place
};

// The number of the map of these formulas and name, added if it is new; a map already known
// takes the new home. Or why not.
std::variant<int, Refusal> add(const Definition& d);

// "Unbekannter Name 'q' an Stelle 12 in y'".
std::string messageOf(const formula::Failure& f);

} // namespace ownmaps

namespace maps {

// An own map as the walk and the analyses take a map: the formulas' compiled step where the
// orbit goes fast, the graph checked operation by operation in the replay after a fault; both
// give the same bits. Each walk has its own frame and values (made by prepare), so that walks
// on several threads never share them.
template <bool Autonomous>
struct Typed {
    static constexpr Family family = Family::Orbit;
    static constexpr Row row{ownmaps::DefaultName,
                             "eigene",
                             {200000, -2, 2, -2, 2, keep, keep, keep, keep, keep, keep, 0},
                             catalogue::UsesA | catalogue::UsesB | catalogue::UsesC |
                                 catalogue::UsesD,
                             4,
                             false, // the pixels mapped on the x87, as an own map's row says
                             Autonomous};

    const ownmaps::OwnMap* own = nullptr;

    // The most steps of one batch().
    static constexpr int LongestBatch = 256;

    struct Scratch {
        explicit Scratch(const ownmaps::Parts& m)
            : nodes(m.map->graph.nodes.size()),
              fast(m.code && m.code->hasJacobian() ? 0 : m.map->graph.nodes.size()) {
            if (m.code) memory.emplace(*m.code);
        }
        // The values of the checked steps (the replay after a fault, the wide steps), made when
        // first wanted: most orbits never need them.
        xmath::Ext<xmath::Checked>* checked() {
            if (m_checked.empty()) m_checked.resize(nodes);
            return m_checked.data();
        }
        std::size_t nodes;
        std::vector<xmath::Ext<xmath::Unchecked>> fast;
        std::optional<formula::CompiledStep::Memory> memory;
        // The last batch's points and its steps' Jacobians, made when the first batch wants
        // them (an orbit that ends soon, or one stepped in lockstep, needs none).
        std::unique_ptr<Point[]> batchPoints;
        std::unique_ptr<Jacobian[]> batchJacobians;

      private:
        std::vector<xmath::Ext<xmath::Checked>> m_checked;
    };
    struct Constants {
        Params p;
        const formula::Map* map;
        const formula::CompiledStep* code;
        std::shared_ptr<Scratch> scratch;
        long double determinant; // NaN where it is not the same everywhere
        ownmaps::Parts parts;    // kept while the walk takes the map
    };
    template <class K>
    Constants prepare(const Params& p) const {
        ownmaps::Parts parts = ownmaps::partsOf(*own);
        const formula::Map* map = parts.map.get();
        const formula::CompiledStep* code = parts.code.get();
        auto scratch = std::make_shared<Scratch>(parts);
        return {p, map, code, std::move(scratch), formula::determinant(*map, p), std::move(parts)};
    }
    // A step of some thousand characters of formulas takes a millisecond or more; one of short
    // formulas (their graph with the derivatives of at most ownmaps::ShortFormula operations)
    // some microseconds at most.
    static constexpr bool slowSteps = true;
    static bool quickSteps(const Constants& c) {
        return c.map->graph.nodes.size() <= ownmaps::ShortFormula;
    }
    // The determinant of the Jacobian where the formulas make it the same everywhere (as the
    // built-in maps that have one say), else NaN: the analyses then take it at every step.
    static constexpr bool determinantMayVary = true;
    static long double determinant(const Constants& c) { return c.determinant; }
    template <class K, class P = Point>
    static P step(const Constants& c, P pt, std::int32_t k) {
        if constexpr (std::is_same_v<P, WidePoint>) {
            return formula::stepWide(*c.map, c.p, pt, k, c.scratch->checked());
        } else if constexpr (std::is_same_v<K, xmath::Unchecked>) {
            if (c.code) return c.code->step(*c.scratch->memory, c.p, pt, k);
            return formula::step(*c.map, c.p, pt, k, c.scratch->fast.data());
        } else {
            return formula::step(*c.map, c.p, pt, k, c.scratch->checked());
        }
    }
    static Jacobian jacobian(const Constants& c, Point pt, Point next, std::int32_t k) {
        if (c.code && c.code->hasJacobian())
            return c.code->jacobian(*c.scratch->memory, c.p, pt, next, k);
        return formula::jacobian(*c.map, c.p, pt, next, k, c.scratch->fast.data());
    }

    // Whether the steps go in batches of generated code: one loop, no call per step.
    static bool batches(const Constants& c) { return c.code && c.code->hasBatch(); }
    // At most n <= LongestBatch unchecked steps from `start`, numbered from k: the points from
    // `start` on (taken + 1 of them), none stepped from a point with |x| or |y| above `bound`
    // (or NaN) where `bounded`. With `jacobians`, J is left at the Jacobians of the steps taken
    // (as jacobian() gives them), where the code has them; else null.
    static const Point* batch(const Constants& c, Point start, std::int32_t k, int n, bool bounded,
                              double bound, bool jacobians, int& taken, const Jacobian*& J) {
        Scratch& s = *c.scratch;
        Point* points = pointsFrom(s, start);
        if (jacobians && c.code->hasJacobianBatch() && !s.batchJacobians) {
            s.batchJacobians.reset(new Jacobian[LongestBatch]);
            formula::CompiledStep::fixed(*c.map, s.batchJacobians.get(), LongestBatch);
        }
        J = jacobians && c.code->hasJacobianBatch() ? s.batchJacobians.get() : nullptr;
        taken = c.code->batch(*s.memory, c.p, k, n, boundOf(bounded, bound), points,
                              J ? &s.batchJacobians[0].xx : nullptr);
        return points;
    }
    // The same carrying an analysis's tangent through the steps' Jacobians (where
    // tangentBatches()), as CompiledStep::batch() does.
    static bool tangentBatches(const Constants& c, bool both) {
        return c.code && c.code->hasTangentBatch(both);
    }
    static const Point* batch(const Constants& c, Point start, std::int32_t k, int n, bool bounded,
                              double bound, const BatchTangents& t, int& taken) {
        Point* points = pointsFrom(*c.scratch, start);
        taken = c.code->batch(*c.scratch->memory, c.p, k, n, boundOf(bounded, bound), points, t);
        return points;
    }

  private:
    // The batch's points, `start` the first.
    static Point* pointsFrom(Scratch& s, Point start) {
        if (!s.batchPoints) s.batchPoints.reset(new Point[LongestBatch + 1]);
        s.batchPoints[0] = start;
        return s.batchPoints.get();
    }
    static std::uint64_t boundOf(bool bounded, double bound) {
        return bounded ? formula::CompiledStep::batchBound(bound) : formula::CompiledStep::NoBound;
    }
};

// Whether M is an own map (whose value carries its formulas).
template <class M>
constexpr bool isTyped = false;
template <bool A>
constexpr bool isTyped<Typed<A>> = true;

} // namespace maps
