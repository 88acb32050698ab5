// The pieces every task of the command line is made of: what the options asked for, the reading
// of their values, an option with its reader, and a task (--render and one per analysis) with its
// options, its help, its checks and its run. The command line itself only walks these tables.
#pragma once

#include "Analysis.h"
#include "Files.h"
#include "Picture.h"
#include "Render.h"
#include "Tiles.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

class QPicture;

namespace commandline {

enum ExitCode { Ok = 0, UsageError = 2, Fault = 3, CannotWrite = 4 };

using Arguments = std::vector<QByteArray>; // without the program's name

// The largest side of a picture, a plane or a diagram.
constexpr int LargestSide = 16384;

struct Task;

// What the options asked for; the settings are applied to the picture after the preset and the
// settings file.
struct Request {
    const Task* task = nullptr;
    QByteArray out;
    std::optional<int> map;
    bool formula = false; // the map is --formula's
    QByteArray settings;
    // The single settings, applied after the preset and the settings file.
    std::vector<std::function<void(Picture&)>> singles;
    bool grid = false; // --grid given
    int orbits = 0;    // --orbit given so many times
    Picture picture;
    render::TextLines texts;
    std::optional<QSize> size;
    Depth depth; // of the analysis, from --transient, --steps and the task's default
    std::optional<std::int32_t> transient, steps;
    std::vector<Value> vary;
    std::vector<double> range;
    std::optional<PlaneColouring> colouring; // --colour, else the map's default
    std::optional<bool> coordinateY;
    bool follow = false;
    bool fast = false; // --basins --fast
    QByteArray data;
    int threads = 0;
    std::optional<std::pair<int, int>> tile;        // --tile I N
    std::vector<QByteArray> inputs;                 // the files a task reads (--merge: the tiles)
    std::vector<tiles::Header> tiles;               // --merge: the tiles, checked
    int longest = 0;                                // --cycles P
    std::vector<double> region;                     // --region XA XE YA YE
    std::optional<std::pair<double, double>> cycle; // --manifolds --cycle X Y
    std::optional<double> length;                   // --manifolds --length L
    std::optional<int> frames;                      // --film --frames N
    int fps = 25;                                   // --film --fps F
    int hold = 0;                                   // --film --hold K
};

// The arguments one after the other; the first problem is kept and ends the reading.
class Reader {
  public:
    explicit Reader(const Arguments& args) : m_args(args) {}
    bool more() const { return ok() && m_i < m_args.size(); }
    const QByteArray& next() { return m_args[m_i++]; }
    QByteArray value(const QByteArray& option, int count = 1);
    // A real with a decimal point, of the option's count of values.
    double real(const QByteArray& option, int count = 1);
    std::int32_t whole(const QByteArray& option);
    // The values up to the next option, at most `most` of them.
    std::vector<QByteArray> values(const QByteArray& option, std::size_t most);
    // A file name that is not empty.
    QByteArray file(const QByteArray& option);
    // One of the two words; whether it is the second.
    bool choice(const QByteArray& option, const char* first, const char* second);
    // One of the words; its index.
    int oneOf(const QByteArray& option, const std::vector<const char*>& words);
    void fail(const QString& why) {
        if (m_why.isEmpty()) m_why = why;
    }
    bool ok() const { return m_why.isEmpty(); }
    const QString& why() const { return m_why; }

  private:
    const Arguments& m_args;
    std::size_t m_i = 0;
    QString m_why;
};

// An option and how its values are read into the request.
struct Option {
    const char* name;
    void (*read)(Reader& in, const QByteArray& option, Request& r);
};

// The options several analyses share.
namespace options {
extern const Option Transient, Steps, PeriodTolerance, ChaosThreshold, Vary, Ranges, Data, Threads,
    Size, Tile;
// The picture's own: its texts, added orbits and the density's colours (--render, --film).
extern const Option WindowText, ParameterText, Orbit, Colours, Contrast, Projector;
} // namespace options

// A task: --render, or the command line of one analysis.
struct Task {
    const char* option;                 // "--plane"
    bool writesPicture;                 // the option's value is the picture it writes
    const char* usage;                  // its lines in the usage at the top of --help
    const char* help;                   // its part of --help
    const char* examples;               // its lines among the examples
    std::vector<const Option*> options; // its own options besides the settings
    std::int32_t steps;                 // the default of --steps
    // The counts of the values, before the settings are read. Empty, or the problem.
    QString (*check)(const Request& r);
    // What the task makes of the request once the picture's settings are known (its view from
    // the map's defaults and the options). Empty, or the problem.
    QString (*build)(Request& r);
    // Computes and writes; the exit code.
    int (*run)(const Request& r, std::FILE* out, std::FILE* err);
    // After its picture, the files it reads (Request::inputs), up to the next option.
    bool readsFiles = false;
    // The option's own value where it takes one that is no picture (--cycles P), read so.
    const Option* value = nullptr;
};

// The tasks in the order of --help: --render, one per analysis, --film, --merge.
const std::vector<const Task*>& tasks();

QString quoted(const QString& s);
QString quoted(const QByteArray& bytes);
// A whole number: digits with an optional sign, nothing else.
bool parseWhole(const QByteArray& text, std::int32_t& out);
// "zyrkola: " and the message, on err.
void say(std::FILE* err, const QString& message);
// What went to standard output must have arrived: a full disk or a closed pipe is exit 4.
int written(std::FILE* out, std::FILE* err);
// The picture of an analysis and its data file beside it: both written in full before either
// replaces its old file. A picture named .pdf or .svg is a figure of the image (`vectors` drawn
// over it where given), else a PNG with the settings in it.
int writePictureAndData(const Request& r, const QImage& image,
                        const std::function<void(files::SafeFile&)>& fill, std::FILE* err,
                        const QPicture* vectors = nullptr);

// Whether a data file is to be NumPy's .npy (by its name), else CSV.
inline bool isNpy(const QByteArray& name) {
    return name.toLower().endsWith(".npy");
}
// Why the main window's picture of the request cannot be drawn (--render, --film): axes on a
// picture below 2 x 2 pixels, an empty plot window; or empty.
QString pictureProblem(const Request& r);
// --size into a grid analysis's width and height, where it is given: why it is refused (`needs`
// says what needs at least 2 x 2 pixels: "die Ebene braucht"), or empty.
QString takeSize(const Request& r, const char* needs, int& width, int& height);
// A tile (Request::tile) of `size` rows or columns: why it is refused, or empty.
QString tileProblem(const Request& r, int size, const char* what);
// A tile holds its band only (the whole is the merge's): why its band would not fit the memory,
// or empty (also where the request is no tile).
QString tileTooLarge(const Request& r, const GridAnalysis& g);
// A tile file: written in full or not at all.
int writeTile(const Request& r, const QByteArray& bytes, std::FILE* err);
// An axis of an analysis: one of the values the map reads. Empty, or the problem.
QString axisProblem(MapKind kind, Value v);

} // namespace commandline
