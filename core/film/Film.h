// A film of a sweep: one value (or two, along a line) from one end to the other in N frames, each
// frame the whole picture that --render gives for its values. The frames are computed on all
// cores, a few ahead of the one thread that encodes them in order, so that the memory holds a
// few frames however long the film is.
#pragma once

#include "Encoders.h"
#include "Picture.h"
#include "Render.h"
#include "Value.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace film {

struct Sweep {
    std::vector<Value> vary;      // one or two
    std::vector<double> from, to; // one per value
    int frames = 2;               // at least 1
    int hold = 0;                 // the first and the last picture this many frames longer
};

struct Options {
    Format format = Format::WebM;
    QSize size{701, 701};
    int fps = 25;
    render::TextLines texts;
    int threads = 0; // 0: all cores
};

constexpr int MostFrames = 100000;
constexpr int MostFps = 120;

// The picture of frame i (0 to frames - 1): its values on the line from the first to the last,
// the last exactly the end.
Picture frameAt(const Picture& base, const Sweep& s, int i);
// How many frames the film has: the sweep's and the held ones.
int frameCount(const Sweep& s);

// Why a film of this sweep and these options is refused (in German), or empty: no values, the
// map does not read one, too few or too many frames, the size past the memory.
QString refusal(const Picture& base, const Sweep& s, const Options& o);

// What a film came to: why it failed ("Abgebrochen" where it was stopped), or empty; and the
// frames whose orbit ended in a floating-point fault (each the picture drawn up to the fault, as
// the window shows it), with the fault.
struct Made {
    QString failure;
    std::vector<std::pair<int, QString>> faulted;
};
// What the film says of its faulted frames, in German: empty where there are none.
QString faultNote(const Made& m, const Sweep& s);

// Computes and encodes the film into `out`; progress(frames encoded) after each; cancel stops
// it. On failure the output holds no whole film and the caller drops it.
Made make(const Picture& base, const Sweep& s, const Options& o, Output& out,
          const std::atomic<bool>& cancel, const std::function<void(int)>& progress = {});

} // namespace film
