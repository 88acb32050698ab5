/*
 * Draws a picture on CurrentCanvas and keeps what it was made of, so that compose() can build it
 * again without iterating: the black image or the hit counts of its own orbit, the pixels of each
 * added orbit, and the texts. draw() starts afresh, while add() and goOn() extend the kept parts
 * through runLayer() or goOnOwn() and compose afterwards. Entry i of m_layers belongs to entry i
 * of m_picture.added, so the two lists grow together. Kept pixels fit only the canvas size noted
 * in draw(); compose() gives the scene up when the size differs.
 */
#include "Scene.h"

#include "Catalogue.h"
#include "Fpu.h"
#include "Mapping.h"
#include "Ticks.h"
#include "UGrafikK.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <limits>

using UGrafikK::CurrentCanvas;

namespace scene {

namespace {

constexpr std::int32_t MostPoints = std::numeric_limits<std::int32_t>::max();

// n more points for an orbit that has `done`, as far as an orbit can have.
std::int32_t moreOf(std::int32_t done, std::int32_t n) {
    // An orbit with 2147483000 points asked for 1000 more gets 647, so done plus the result still
    // fits 32 bits.
    return static_cast<std::int32_t>(
        std::min<long long>(n, MostPoints - static_cast<long long>(done)));
}

// Writes only the width of each row; whatever lies between width and stride stays as it is.
void fill(const gfx::Raster& r, std::uint32_t colour) {
    for (int y = 0; y < r.height; ++y)
        std::fill(r.bits + y * r.stride, r.bits + y * r.stride + r.width, colour);
}

bool sameSize(const gfx::Raster& r, QSize size) {
    return r.width == size.width() && r.height == size.height();
}

// Draws with `paint` on CurrentCanvas; on a dark picture the drawing is made on white beside it,
// and every pixel it changed comes over in the inverse colour, so that black lines and text
// show light. The canvas keeps the attributes that `paint` set, as it would drawing directly.
template <class Paint>
void drawOn(bool dark, Paint paint) {
    if (!dark) {
        paint();
        return;
    }
    gfx::Surface* canvas = CurrentCanvas;
    gfx::Surface side = *canvas;
    side.setUpdateHandler({});
    side.erase();
    CurrentCanvas = &side;
    // Runs also when paint throws, so CurrentCanvas is not left pointing at the local side
    // surface. What was drawn before the throw still comes over.
    const auto back = qScopeGuard([&] {
        CurrentCanvas = canvas;
        const gfx::Raster from = side.raster();
        const gfx::Raster to = canvas->raster();
        for (int y = 0; y < std::min(from.height, to.height); ++y)
            for (int x = 0; x < std::min(from.width, to.width); ++x) {
                const std::uint32_t p = from.bits[y * from.stride + x];
                // The test leaves out alpha, and the XOR keeps it: black 0xFF000000 arrives as
                // white 0xFFFFFFFF. Anything painted in white looks like untouched ground here and
                // does not come over.
                if ((p & 0xFFFFFFu) != 0xFFFFFFu) to.bits[y * to.stride + x] = p ^ 0xFFFFFFu;
            }
        canvas->setPenColor(side.penColor());
        canvas->setPenWidth(side.penWidth());
        canvas->setPenStyle(side.penStyle());
        canvas->setPenMode(side.penMode());
        canvas->setFillColor(side.fillColor());
        canvas->setFillStyle(side.fillStyle());
        canvas->setFontName(side.fontName());
        canvas->setFontSize(side.fontSize());
        canvas->setFontStyle(side.fontStyle());
        canvas->setFontColor(side.fontColor());
        canvas->moveTo(side.penPos().x(), side.penPos().y());
        canvas->requestUpdate(canvas->clipRect());
    });
    paint();
}

// Each point of the picture's own orbit as a block of 3 x 3 pixels: a pixel of the background
// takes the colour of a neighbour that has one (the nearest first, left before right, up before
// down), so that no point covers another's own pixel.
void widen(const gfx::Raster& r, std::uint32_t background) {
    if (r.width <= 0 || r.height <= 0) return;
    // Neighbours are read from this copy. Reading the raster being written would let a pixel just
    // coloured spread again, and points would smear to the right and downwards.
    std::vector<std::uint32_t> was(static_cast<std::size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y)
        std::memcpy(was.data() + static_cast<std::size_t>(y) * r.width, r.bits + y * r.stride,
                    static_cast<std::size_t>(r.width) * sizeof(std::uint32_t));
    static constexpr int Near[8][2] = {{-1, 0},  {1, 0},  {0, -1}, {0, 1},
                                       {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            if (was[static_cast<std::size_t>(y) * r.width + x] != background) continue;
            for (const auto& [dx, dy] : Near) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || nx >= r.width || ny < 0 || ny >= r.height) continue;
                const std::uint32_t c = was[static_cast<std::size_t>(ny) * r.width + nx];
                if (c != background) {
                    r.bits[y * r.stride + x] = c;
                    break;
                }
            }
        }
}

void write(const Text& t) {
    if (t.interval)
        render::writeIntervalText(t.kind, t.settings);
    else
        render::writeParameterText(t.kind, t.settings);
}

} // namespace

// Scenes copied member by member share these counts. runLayer() resets them before each use and
// moves the result into its layer, so nothing has to survive in them.
Scene::Scene() : m_scratch(std::make_shared<density::HitCounts>()) {}

render::RunTimes Scene::draw(const Picture& p, Settings& s, const run::Progress& progress) {
    // A run draws over what the canvas shows: the specified picture, not its large points.
    if (m_shown && m_picture.projector && sameSize(CurrentCanvas->raster(), m_size)) {
        // runOwn() copies the canvas into m_base after the run; large points left on it would be
        // kept there as if they had been drawn.
        m_picture.projector = false;
        compose();
    }
    m_picture = p;
    // The added orbits come back one at a time below, each with its layer. After a stop or a fault
    // the picture therefore lists just those that were begun.
    m_picture.added.clear();
    m_layers.clear();
    m_texts.clear();
    m_own = {};
    m_overlayFailed = false;
    m_shown = true;
    m_size = CurrentCanvas->clipRect().size();
    const bool adds = catalogue::isOrbit(p.kind);
    const double parts = 1.0 + static_cast<double>(adds ? p.added.size() : 0);
    // Maps the share of part i to the share of the whole draw; part 0 is the picture's own orbit.
    // With three added orbits there are 4 parts, and the second of them half done reports (2 +
    // 0.5) / 4 = 0.625.
    const auto part = [&](std::size_t i) {
        return [&progress, i, parts](double done) {
            return !progress || progress((static_cast<double>(i) + done) / parts);
        };
    };

    render::RunTimes t;
    // Large points: the picture composed again from what was drawn, however the drawing ends.
    const auto large = qScopeGuard([&] {
        if (!m_picture.projector) return;
        // This may run while a fault of the run is on its way out; a second exception leaving the
        // guard would end the program.
        try {
            compose();
        } catch (...) {
        }
    });
    fpu::clear();
    render::setTickSteps(s);
    // Copied after the tick steps are set, because the overlay is drawn from m_picture.settings.
    m_picture.settings = s;
    t.startTicks = ticks::now();
    t.outcome = runOwn(s, part(0));
    t.elapsedMs = ticks::now() - t.startTicks;
    if (p.axes && t.outcome == run::Outcome::Done) drawOwnOverlay();
    if (adds && t.outcome == run::Outcome::Done && !p.added.empty()) {
        afterwardsComposed([&] {
            for (std::size_t i = 0; i < p.added.size() && t.outcome == run::Outcome::Done; ++i) {
                // Both entries must exist before runLayer(i), which reads the start from one and
                // stores pixels and position in the other.
                m_picture.added.push_back(p.added[i]);
                m_layers.push_back({{}, orbitColour(i), {}});
                t.outcome = runLayer(i, p.added[i].points, part(i + 1));
            }
        });
        // The time now takes in the added orbits and the composing as well.
        t.elapsedMs = ticks::now() - t.startTicks;
    }
    return t;
}

// Runs `work` and draws the picture again from what is kept, also when `work` throws.
template <class Work>
void Scene::afterwardsComposed(Work work) {
    try {
        work();
    } catch (...) {
        // A fault while composing is dropped here, so that the caller gets the one from the work.
        // After work that succeeded, a fault of compose() does reach the caller.
        try {
            compose();
        } catch (...) {
        }
        throw;
    }
    compose();
}

// An overlay that faulted once is not drawn again.
void Scene::drawOwnOverlay() {
    if (m_overlayFailed) return;
    // Set before drawing and taken back after it, so a throw in between leaves it set. Until the
    // next draw(), compose() then skips the overlay instead of raising the same fault again.
    m_overlayFailed = true;
    drawOn(dark(), [&] { render::drawOverlay(m_picture.settings, m_picture.grid); });
    m_overlayFailed = false;
}

bool Scene::dark() const {
    return m_picture.density && density::darkBackground(m_picture.appearance.scale);
}

run::Outcome Scene::runOwn(Settings& s, const run::Progress& progress) {
    // The length is changed in a copy. With n = 1000 and points = 5000 the orbit is drawn to 5000
    // in one run, while the settings keep 1000.
    Settings chunk = s;
    chunk.n = m_picture.ownPoints();
    const gfx::Raster raster = CurrentCanvas->raster();
    m_own = {};
    run::Outcome o;
    if (m_picture.density) {
        m_base = QImage();
        m_hits.setAppearance(m_picture.appearance);
        m_hits.reset(raster);
        // The shades of what was counted, however the run ends.
        const auto shadeWhenDone = qScopeGuard([&] { m_hits.finish(raster); });
        const run::Progress shading = [&](double share) {
            m_hits.shadeIfDue(raster);
            return !progress || progress(share);
        };
        o = run::iterate(m_picture.kind, chunk, raster, shading, &m_hits, &m_own.at);
    } else {
        // A deep copy, since the canvas is drawn on afterwards. It is taken before the overlay and
        // the added orbits, also after a stop or a fault, and holds whatever the canvas showed
        // before the run.
        const auto keepBase = qScopeGuard([&] { m_base = CurrentCanvas->image().copy(); });
        o = run::iterate(m_picture.kind, chunk, raster, progress, nullptr, &m_own.at);
    }
    // A fault skips these lines and leaves m_own as it was reset. A stopped run can go on but has
    // not ended.
    m_own.goesOn = true;
    m_own.ended = o == run::Outcome::Done;
    return o;
}

run::Outcome Scene::runLayer(std::size_t i, std::int32_t n, const run::Progress& progress) {
    Layer& l = m_layers[i];
    const AddedOrbit& a = m_picture.added[i];
    Settings s = m_picture.settings;
    // The start counts only while the layer's position has no points done; a run that goes on
    // takes its next point from the position.
    s.xo = a.xo;
    s.yo = a.yo;
    s.n = n;
    const gfx::Raster raster = CurrentCanvas->raster();
    density::HitCounts& hits = *m_scratch;
    hits.reset(raster);
    // How far the visited list has been painted, so that each call handles only the pixels added
    // since the last one.
    std::size_t painted = 0;
    const auto paint = [&] {
        for (; painted < hits.visitedCount(); ++painted)
            raster.bits[hits.visited()[painted]] = l.colour;
    };
    const auto keep = qScopeGuard([&] {
        paint();
        // Going on can visit pixels the layer already has, and only then are duplicates removed:
        // {5, 9} with a new {9, 2} becomes {2, 5, 9}. The order is free to change because the
        // whole layer has one colour.
        const bool had = !l.pixels.empty();
        l.pixels.insert(l.pixels.end(), hits.visited(), hits.visited() + hits.visitedCount());
        if (had) {
            std::sort(l.pixels.begin(), l.pixels.end());
            l.pixels.erase(std::unique(l.pixels.begin(), l.pixels.end()), l.pixels.end());
        }
        l.pixels.shrink_to_fit();
        paintCrosses(raster);
        CurrentCanvas->requestUpdate(CurrentCanvas->clipRect());
    });
    const run::Progress painting = [&](double share) {
        paint();
        return !progress || progress(share);
    };
    // False while the run is under way: a fault leaves it so, and canGoOn() then refuses this
    // orbit.
    l.orbit.goesOn = false;
    const run::Outcome o = run::iterate(m_picture.kind, s, raster, painting, &hits, &l.orbit.at);
    l.orbit.goesOn = true;
    l.orbit.ended = o == run::Outcome::Done;
    return o;
}

// The crosses of all added orbits, above all their points.
render::TextLines Scene::textLines() const {
    render::TextLines t;
    for (const Text& text : m_texts)
        (text.interval ? t.interval : t.parameters) = true;
    return t;
}

void Scene::paintCrosses(const gfx::Raster& r) const {
    for (std::size_t i = 0; i < m_layers.size(); ++i)
        paintCross(r, i);
}

// A cross of the orbit's colour centred on the pixel of its start, outlined in black (white on
// the dark shading) so that it stands out from the orbit's own points and the others.
void Scene::paintCross(const gfx::Raster& r, std::size_t i) const {
    const Settings& s = m_picture.settings;
    const AddedOrbit& a = m_picture.added[i];
    const long long col = mapping::screenX<xmath::Unchecked>(a.xo, s.xa, s.xe, r.width);
    const long long row = mapping::screenY<xmath::Unchecked>(a.yo, s.ya, s.ye, r.height);
    // A start far outside the window can raise floating-point flags in the unchecked mapping; left
    // pending, they would be taken for a fault of later work.
    fpu::clear();
    const std::uint32_t colour = m_layers[i].colour;
    const auto set = [&](long long x, long long y) {
        if (x >= 0 && x < r.width && y >= 0 && y < r.height) r.bits[y * r.stride + x] = colour;
    };
    // Far off the picture the pixel values may be anything; nothing of the cross is seen then.
    if (col < -CrossArm || col > r.width + CrossArm || row < -CrossArm || row > r.height + CrossArm)
        return;
    const std::uint32_t outline = dark() ? 0xFFFFFFFFu : 0xFF000000u;
    const auto setTo = [&](long long x, long long y, std::uint32_t c) {
        if (x >= 0 && x < r.width && y >= 0 && y < r.height) r.bits[y * r.stride + x] = c;
    };
    // The outline goes first and the colour over its middle. With an arm of 3, the black bars run
    // from -4 to 4 and are three pixels wide, the coloured ones from -3 to 3 and one wide.
    for (int d = -CrossArm - 1; d <= CrossArm + 1; ++d)
        for (const int side : {-1, 0, 1}) {
            setTo(col + d, row + side, outline);
            setTo(col + side, row + d, outline);
        }
    for (int d = -CrossArm; d <= CrossArm; ++d) {
        set(col + d, row);
        set(col, row + d);
    }
}

void Scene::paintLayer(const gfx::Raster& r, std::size_t i) const {
    const Layer& l = m_layers[i];
    if (!m_picture.projector) {
        for (const std::uint32_t pixel : l.pixels)
            r.bits[pixel] = l.colour;
        return;
    }
    // Each point a block of 3 x 3 pixels.
    const auto stride = static_cast<std::uint32_t>(r.stride);
    for (const std::uint32_t pixel : l.pixels) {
        // A kept pixel is row * stride + column: with a stride of 704, pixel 1411 is column 3 of
        // row 2.
        const int x = static_cast<int>(pixel % stride), y = static_cast<int>(pixel / stride);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (x + dx >= 0 && x + dx < r.width && y + dy >= 0 && y + dy < r.height)
                    r.bits[(y + dy) * r.stride + x + dx] = l.colour;
    }
}

void Scene::setProjector(bool on) {
    if (m_picture.projector == on) return;
    // Points are widened only on the canvas while composing. The kept image, counts and pixel
    // lists stay at one pixel a point, so switching back loses nothing.
    m_picture.projector = on;
    compose();
}

void Scene::copyBase(const gfx::Raster& r) const {
    if (m_base.isNull()) return;
    // Row by row, as the two images may differ in stride, and no further than the smaller of the
    // two sizes.
    for (int y = 0; y < std::min(r.height, m_base.height()); ++y)
        std::memcpy(r.bits + y * r.stride, m_base.constScanLine(y),
                    static_cast<std::size_t>(std::min(r.width, m_base.width())) *
                        sizeof(std::uint32_t));
}

std::vector<Scene::FewPixel> Scene::fewPixelOrbits(std::size_t most) const {
    std::vector<FewPixel> at;
    if (!m_shown || !CurrentCanvas) return at;
    const int stride = CurrentCanvas->raster().stride;
    if (stride <= 0) return at;
    // An orbit that was stopped or faulted is left out, as its list does not show all the pixels
    // it would reach.
    for (const Layer& l : m_layers)
        if (l.orbit.ended && !l.pixels.empty() && l.pixels.size() <= most)
            for (const std::uint32_t pixel : l.pixels)
                at.push_back({static_cast<int>(pixel % static_cast<std::uint32_t>(stride)),
                              static_cast<int>(pixel / static_cast<std::uint32_t>(stride)),
                              l.colour});
    return at;
}

bool Scene::canAdd() const {
    return m_shown && catalogue::isOrbit(m_picture.kind) &&
           m_picture.added.size() < static_cast<std::size_t>(MaxAddedOrbits);
}

render::RunTimes Scene::add(double xo, double yo, std::int32_t n, const run::Progress& progress) {
    render::RunTimes t;
    if (!canAdd() || n <= 0) return t;
    const std::size_t i = m_layers.size();
    // An orbit that faults stays in both lists with the pixels it reached, and compose() shows it.
    m_picture.added.push_back({xo, yo, n});
    m_layers.push_back({{}, orbitColour(i), {}});
    t.startTicks = ticks::now();
    afterwardsComposed([&] { t.outcome = runLayer(i, n, progress); });
    t.elapsedMs = ticks::now() - t.startTicks;
    return t;
}

bool Scene::canGoOn() const {
    if (!m_shown || !catalogue::isMap(m_picture.kind)) return false;
    // Only the newest orbit goes on: the last one added, or the picture's own when there is none.
    const Orbit& o = m_layers.empty() ? m_own : m_layers.back().orbit;
    return o.goesOn && o.at.done < MostPoints;
}

render::RunTimes Scene::goOn(std::int32_t n, const run::Progress& progress) {
    render::RunTimes t;
    if (!canGoOn() || n <= 0) return t;
    t.startTicks = ticks::now();
    // Whatever happens, the picture is drawn again from what was kept, as far as it went.
    afterwardsComposed([&] {
        if (!m_layers.empty()) {
            const std::size_t i = m_layers.size() - 1;
            AddedOrbit& a = m_picture.added[i];
            // The total the orbit is to reach, set before the run: 1000 done and 500 more give
            // 1500.
            a.points = m_layers[i].orbit.at.done + moreOf(m_layers[i].orbit.at.done, n);
            t.outcome = runLayer(i, n, progress);
        } else {
            t.outcome = goOnOwn(n, progress);
        }
    });
    t.elapsedMs = ticks::now() - t.startTicks;
    return t;
}

run::Outcome Scene::goOnOwn(std::int32_t n, const run::Progress& progress) {
    m_picture.points = m_own.at.done + moreOf(m_own.at.done, n);
    Settings chunk = m_picture.settings;
    // May be more than the orbit has left; iterate() cuts it to the same limit as moreOf().
    chunk.n = n;
    const gfx::Raster canvas = CurrentCanvas->raster();
    m_own.goesOn = false;
    run::Outcome o;
    if (m_picture.density) {
        // The counts are not reset here, so new hits add to those of the earlier run.
        const run::Progress shading = [&](double share) {
            m_hits.shadeIfDue(canvas);
            return !progress || progress(share);
        };
        o = run::iterate(m_picture.kind, chunk, canvas, shading, &m_hits, &m_own.at);
    } else {
        // The points go into the black picture kept without the overlay, which the canvas shows
        // as it grows.
        const gfx::Raster base = gfx::rasterOf(m_base);
        // Copying the base covers the overlay and texts on the canvas while the run lasts; the
        // compose() that follows in goOn() puts them back.
        const run::Progress showing = [&](double share) {
            copyBase(canvas);
            return !progress || progress(share);
        };
        o = run::iterate(m_picture.kind, chunk, base, showing, nullptr, &m_own.at);
    }
    m_own.goesOn = true;
    m_own.ended = o == run::Outcome::Done;
    return o;
}

void Scene::setAppearance(density::Appearance a) {
    m_picture.appearance = a;
    m_hits.setAppearance(a);
    // New shades come from the kept counts without iterating. Outside the density view the
    // appearance is only stored.
    if (m_picture.density) compose();
}

void Scene::writeText(const Text& t) {
    // Without a shown picture the text goes straight to the canvas and is not kept, so no later
    // compose() repeats it.
    if (!m_shown) {
        write(t);
        return;
    }
    m_texts.push_back(t);
    drawOn(dark(), [&] { write(t); });
}

void Scene::compose() {
    if (!m_shown || !CurrentCanvas) return;
    const gfx::Raster r = CurrentCanvas->raster();
    if (!sameSize(r, m_size)) {
        // The kept image and pixel positions belong to the old size. From here on add(), goOn()
        // and hitsAt() decline until the next draw().
        m_shown = false;
        return;
    }
    if (m_picture.density) {
        if (!dark()) fill(r, 0xFFFFFFFFu);
        m_hits.shade(r);
    } else {
        copyBase(r);
    }
    // Must come before the added orbits: their colours would otherwise spread a second time, since
    // paintLayer() makes its own blocks.
    if (m_picture.projector) widen(r, dark() ? 0xFF000000u : 0xFFFFFFFFu);
    // The added orbits under the overlay, so that the axes stay readable above them.
    for (std::size_t i = 0; i < m_layers.size(); ++i)
        paintLayer(r, i);
    paintCrosses(r);
    // The same rule as in draw(): no overlay over an own orbit that was stopped or faulted.
    if (m_picture.axes && m_own.ended) drawOwnOverlay();
    for (const Text& t : m_texts)
        drawOn(dark(), [&] { write(t); });
    CurrentCanvas->requestUpdate(CurrentCanvas->clipRect());
}

bool Scene::complete() const {
    // One stopped or faulted orbit is enough for false; without added orbits the own one decides
    // alone.
    if (!m_shown || !m_own.ended) return false;
    return std::all_of(m_layers.begin(), m_layers.end(),
                       [](const Layer& l) { return l.orbit.ended; });
}

std::optional<std::uint32_t> Scene::hitsAt(int x, int y) const {
    if (!m_shown || !m_picture.density || x < 0 || y < 0 || x >= m_size.width() ||
        y >= m_size.height())
        return std::nullopt;
    return m_hits.at(x, y);
}

std::size_t Scene::bytes() const {
    std::size_t b = static_cast<std::size_t>(m_base.sizeInBytes()) + m_hits.bytes();
    for (const Layer& l : m_layers)
        b += l.pixels.capacity() * sizeof(std::uint32_t);
    // Counts the capacity, which is the memory held, and leaves out m_scratch.
    return b;
}

} // namespace scene
