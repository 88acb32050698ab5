// Everything that decides a picture: the entry, the settings and the switches of the overlay
// and of the density view; and, where the picture is one of the analyses, what it shows. Saved
// with a picture, read back by the windows and the command line.
#pragma once

#include "Density.h"
#include "Settings.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

// The values an analysis can vary: the four parameters and the two start values.
enum class Value { A, B, C, D, Xo, Yo };
constexpr int ValueCount = 6;

// "a", "b", "c", "d", "xo", "yo".
const char* valueName(Value v);
// The value of that name, if any.
std::optional<Value> valueNamed(const char* name);
double& valueIn(Settings& s, Value v);
// a, b, c or d (a start value is none).
constexpr bool isParameter(Value v) {
    return static_cast<int>(v) < 4;
}
double valueOf(const Settings& s, Value v);

struct Range {
    double from = 0, to = 1;
};

// The parameter plane: every pixel a pair of values of two axes, the other settings those of the
// picture.
struct PlaneView {
    Value p = Value::A, q = Value::B;
    Range pRange, qRange; // p at the left and the right edge, q at the bottom and the top edge
    std::int32_t transient = 1000, steps = 1000;
    bool lyapunov = false;         // coloured by lambda1 instead of class and period
    int width = 701, height = 701; // of the plane; the legend comes beside it
};

// The orbit diagram: every column a value of p, the points of its orbit up the column.
struct DiagramView {
    Value p = Value::A;
    Range pRange;   // at the left and the right edge
    bool y = false; // the orbit's y upwards instead of its x
    Range vRange;   // at the bottom and the top edge
    std::int32_t transient = 1000, steps = 1000;
    bool follow = false;           // each column starts where the one to its left ended
    int width = 701, height = 701; // of the diagram; the strip of lambda1 comes below it
};

// The views of the analyses; a new analysis adds its view here and its row to the registry.
using AnalysisView = std::variant<PlaneView, DiagramView>;

// An orbit drawn into the picture beside its own, from another start, in a colour of its own.
struct AddedOrbit {
    double xo = 0, yo = 0;
    std::int32_t points = 0;
    bool operator==(const AddedOrbit& o) const;
};

// At most this many added orbits in one picture.
constexpr int MaxAddedOrbits = 64;

struct Picture {
    int kind = 0; // entry of the chooser, -1 for none
    Settings settings;
    bool axes = false;
    bool grid = false;
    bool density = false;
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
