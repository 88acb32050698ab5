// Everything that decides a picture: the map, the settings and the switches of the overlay and
// of the density view; and, where the picture is one of the analyses, what it shows. Saved with
// a picture, read back by the windows and the command line.
#pragma once

#include "Appearance.h"
#include "MapRow.h"
#include "Settings.h"
#include "Views.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// An orbit drawn into the picture beside its own, from another start, in a colour of its own.
struct AddedOrbit {
    double xo = 0, yo = 0;
    std::int32_t points = 0;
    bool operator==(const AddedOrbit& o) const;
};

// At most this many added orbits in one picture.
constexpr int MaxAddedOrbits = 64;

struct Picture {
    MapKind kind = 0;
    Settings settings;
    bool axes = false;
    bool grid = false;
    bool density = false;
    // "Große Darstellung": points of 3 x 3 pixels, texts with a light halo (for a projector).
    // A switch of the program, not of a settings file; off, the picture is the specified one.
    bool projector = false;
    // How many points the picture's own orbit has when it went on beyond n; 0 for n.
    std::int32_t points = 0;
    std::vector<AddedOrbit> added;
    density::Appearance appearance;
    std::vector<AnalysisView> views; // what the analyses show of it, at most one of each

    std::int32_t ownPoints() const { return points > 0 ? points : settings.n; }

    // The view of that analysis, if the picture has one.
    template <class View>
    const View* view() const {
        for (const AnalysisView& v : views)
            if (const View* found = std::get_if<View>(&v)) return found;
        return nullptr;
    }
    template <class View>
    View* view() {
        for (AnalysisView& v : views)
            if (View* found = std::get_if<View>(&v)) return found;
        return nullptr;
    }
    // Sets the view of its analysis, in place of the one it had.
    template <class View>
    View& show(const View& v) {
        if (View* old = view<View>()) return *old = v;
        return std::get<View>(views.emplace_back(v));
    }
    template <class View>
    void drop() {
        views.erase(
            std::remove_if(views.begin(), views.end(),
                           [](const AnalysisView& v) { return std::holds_alternative<View>(v); }),
            views.end());
    }
};

// The same picture in the main window: the same entry, settings (bit for bit, the tick steps
// aside), switches, orbits and shades.
bool samePicture(const Picture& a, const Picture& b);
// The same map with the same parameters (the plot window and the start may differ): what the
// cycles of a map are of.
bool sameMapAndParameters(const Picture& a, const Picture& b);
