/*
 * Holds the table of analysis windows and derives the main window's mouse help from it. windowRows
 * builds the rows once, and mainWindowHelp walks them in the same order, so a new row appears in
 * the help without a change there.
 */
#include "AnalysisWindows.h"

// Built at the first call and unchanged afterwards, so references and pointers to a row stay valid
// until the program ends. Of the registry rows only the addresses are taken here; nothing is read
// from them.
const std::vector<WindowRow>& windowRows() {
    // The values are matched to the members of WindowRow by position. The last two have the same
    // type, so swapping them would still compile. Empty braces mean no tip or no help lines. The
    // entries for the main window begin with the window's name, because there the lines of all
    // windows stand in one list; a window's own entries do without it.
    static const std::vector<WindowRow> rows{
        {QStringLiteral("Bahn analysieren …"),
         QKeySequence(Qt::CTRL | Qt::Key_I),
         &analyses::OrbitAnalysisRow,
         {},
         {},
         {}},
        {QStringLiteral("Parameterebene …"),
         QKeySequence(Qt::CTRL | Qt::Key_P),
         &analyses::PlaneRow,
         QStringLiteral("Klick: die Werte des Pixels ins Hauptfenster, das rechnet\nStrg + "
                        "Ziehen: das Hauptfenster folgt der Maus\nZiehen: Zoomrahmen, "
                        "Rechtsklick: Menü, F1: alle Tasten"),
         {{QStringLiteral("Klick auf das Bild"),
           QStringLiteral("die beiden Werte des Pixels ins Hauptfenster, das rechnet")},
          {QStringLiteral("Strg + Ziehen"), QStringLiteral("das Hauptfenster folgt der Maus")},
          {QStringLiteral("Kreuz"), QStringLiteral("die Werte des Hauptfensters")}},
         {{QStringLiteral("Parameterebene: Klick"),
           QStringLiteral("die beiden Werte des Pixels ins Hauptfenster, das rechnet")},
          {QStringLiteral("Parameterebene: Strg + Ziehen"),
           QStringLiteral("das Hauptfenster folgt der Maus")}}},
        {QStringLiteral("Bifurkationsdiagramm …"),
         QKeySequence(Qt::CTRL | Qt::Key_B),
         &analyses::DiagramRow,
         QStringLiteral("Klick: der Wert der Spalte ins Hauptfenster, das rechnet\nUnten: λ1 je "
                        "Spalte, rot chaotisch, blau periodisch\nZiehen: Zoomrahmen, "
                        "Rechtsklick: Menü, F1: alle Tasten"),
         {{QStringLiteral("Klick auf das Bild"),
           QStringLiteral("der Wert der Spalte ins Hauptfenster, das rechnet")},
          {QStringLiteral("Strg + Ziehen"), QStringLiteral("das Hauptfenster folgt der Maus")},
          {QStringLiteral("Senkrechte Linie"), QStringLiteral("der Wert des Hauptfensters")}},
         {{QStringLiteral("Bifurkationsdiagramm: Klick"),
           QStringLiteral("der Wert der Spalte ins Hauptfenster, das rechnet")}}},
        {QStringLiteral("Einzugsgebiete …"),
         QKeySequence(Qt::CTRL | Qt::Key_G),
         &analyses::BasinsRow,
         QStringLiteral("Klick: der Startwert des Pixels ins Hauptfenster, das rechnet\nFarben: "
                        "je Attraktor sein Einzugsgebiet, der Attraktor dunkler darüber\nZiehen: "
                        "Zoomrahmen, Rechtsklick: Menü, F1: alle Tasten"),
         {{QStringLiteral("Klick auf das Bild"),
           QStringLiteral("xo und yo des Pixels ins Hauptfenster, das rechnet")},
          {QStringLiteral("Strg + Ziehen"), QStringLiteral("das Hauptfenster folgt der Maus")},
          {QStringLiteral("Kreuz"), QStringLiteral("die Startwerte des Hauptfensters")}},
         {{QStringLiteral("Einzugsgebiete: Klick"),
           QStringLiteral("der Startwert des Pixels ins Hauptfenster, das rechnet")}}},
        {QStringLiteral("Zyklen …"),
         QKeySequence(Qt::CTRL | Qt::Key_Y),
         &analyses::CyclesRow,
         {},
         {},
         {{QStringLiteral("Zyklen: Umschalt + Klick ins Bild"),
           QStringLiteral("der nächste Sattel, mit seinen Mannigfaltigkeiten")}}},
    };
    return rows;
}

// Returns a new list at each call, first the windows' own lines, then those that hold for the
// analysis windows in common. With the rows above that makes 0 + 2 + 1 + 1 + 1 = 5 lines and 2
// more, 7 in all.
HelpWindow::Rows mainWindowHelp() {
    HelpWindow::Rows rows;
    // A row with an empty mainHelp, such as the first, adds nothing.
    for (const WindowRow& row : windowRows())
        rows += row.mainHelp;
    // Added after the loop so that the shared keys are listed once and not again for each window.
    rows += {{QStringLiteral("Analysefenster: Ziehen, Strg+Umschalt+R"),
              QStringLiteral("Zoomrahmen; Bereich eintippen")},
             {QStringLiteral("Analysefenster: F5, F1, F10"),
              QStringLiteral("neu rechnen mit dem Hauptfenster; ihre Tasten und Maus; ihr Menü")}};
    return rows;
}
