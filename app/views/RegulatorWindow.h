// "Zyrkola – Regler": a slider for each value the main window's map reads (its parameters, xo and
// yo), each over a range and in steps the user can type (at first half the preset's value either
// side, or the plot window for a start value, in 1000 steps). Moving one sets the value in the
// main window, which runs at once; the open analysis windows follow it as they follow every run.
// Alt+Up and Alt+Down move the value last moved by a step, Alt+PgUp and Alt+PgDown by ten, here
// and in the main window.
#pragma once

#include "Value.h"

#include <QTimer>
#include <QWidget>

#include <optional>
#include <utility>

#include <vector>

class MainWindowLink;
class QAction;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSlider;
class FilmDialog;

class RegulatorWindow : public QWidget {
    Q_OBJECT
  public:
    explicit RegulatorWindow(MainWindowLink& main);

    // The sliders for the main window's map, its values as the main window has them now.
    void followMain();
    // The value last moved, by so many of its steps (and a run).
    void stepBy(int steps);
    QSlider* slider(Value v) const;
    Value chosen() const { return m_chosen; }

    QAction* closeAction = nullptr;
    // "Film aufnehmen …" (Ctrl+Shift+F): the value last moved over its range, as a film.
    QAction* filmAction = nullptr;
    FilmDialog* filmDialog() const { return m_film; }
    // Alt+Up, Alt+Down, Alt+PgUp, Alt+PgDown; the main window has them too.
    std::vector<QAction*> stepActions;

  private:
    struct Row {
        Value value;
        QLabel* name;
        QSlider* slider;
        QLabel* shown;
        QLineEdit* from;
        QLineEdit* to;
        QLineEdit* step;
        Range range;
        double stepSize = 0;
    };
    void build();
    void openFilm();
    // The slider's positions from the typed range and step; false where they are no numbers.
    bool takeRange(Row& row);
    // The slider at the main window's value, without a run.
    void show(Row& row);
    void moved(Row& row, int position);

    // The last value moved to, run once the moves waiting have all been seen: a run that takes
    // longer than the moves come is not run for each of them.
    std::optional<std::pair<Value, double>> m_pending;
    QTimer m_apply;
    MainWindowLink& m_main;
    QGridLayout* m_grid;
    QLabel* m_status;
    std::vector<Row> m_rows;
    MapKind m_kind = -1;
    Value m_chosen = Value::A;
    bool m_filling = false;
    FilmDialog* m_film = nullptr;
};
