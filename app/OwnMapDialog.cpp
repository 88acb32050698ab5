/*
 * Lets the user edit a map's definition as text and turns it back into a definition. show fills
 * the fields from a definition, and apply reads them, checks numbers, depth, window and formulas
 * in this order, and stops at the first problem with a message and the focus in the field
 * concerned. Both walk the numeric fields through the table Numbers, which ties each field to its
 * member of Settings. Only a map that ownmaps::add accepts is announced by applied, and the dialog
 * stays open afterwards.
 */
#include "OwnMapDialog.h"

#include "Catalogue.h"
#include "NumText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace {

using Preset = catalogue::Preset;

// Textbook maps, each with a window and parameters that show its attractor; Henon for comparison
// with the built-in map.
const ownmaps::Definition Examples[] = {
    {"Lozi", "1 + y - a*abs(x)", "b*x",
     Preset{200000, -1.5, 1.5, -0.8, 0.8, 0.0, 0.0, 1.7, 0.5, 0.0, 0.0, 0}},
    {"Ikeda", "1 + a*(x*cos(0,4 - 6/(1 + x*x + y*y)) - y*sin(0,4 - 6/(1 + x*x + y*y)))",
     "a*(x*sin(0,4 - 6/(1 + x*x + y*y)) + y*cos(0,4 - 6/(1 + x*x + y*y)))",
     Preset{200000, -0.5, 2, -2.5, 1, 0.0, 0.0, 0.9, 0.0, 0.0, 0.0, 0}},
    {"Tinkerbell", "x*x - y*y + a*x + b*y", "2*x*y + c*x + d*y",
     Preset{200000, -1.4, 0.6, -1.7, 0.6, -0.72, -0.64, 0.9, -0.6013, 2.0, 0.5, 0}},
    {"Duffing", "y", "-b*x + a*y - y^3",
     Preset{200000, -2, 2, -2, 2, 0.1, 0.1, 2.75, 0.2, 0.0, 0.0, 0}},
    {"Henon (als Formel)", "1 + y - a*x*x", "0,3*x",
     Preset{200000, -1.5, 1.5, -0.5, 0.5, 0.0, 0.0, 1.4, 0.0, 0.0, 0.0, 0}},
};

// The fields of the numbers, in the order of m_numbers.
struct Number {
    const char* name;
    // A pointer to the member, so that one loop can both write and read the values as home.*value.
    double Settings::*value;
};
// The order is fixed by more than m_numbers: the constructor lays the fields out by these indices,
// and apply uses 0 for xa and 2 for ya. The table needs as many entries as m_numbers has fields.
constexpr Number Numbers[] = {{"xa", &Settings::xa}, {"xe", &Settings::xe}, {"ya", &Settings::ya},
                              {"ye", &Settings::ye}, {"xo", &Settings::xo}, {"yo", &Settings::yo},
                              {"a", &Settings::a},   {"b", &Settings::b},   {"c", &Settings::c},
                              {"d", &Settings::d}};

} // namespace

const ownmaps::Definition& OwnMapDialog::example(int i) {
    // i is not checked; it must lie from 0 to exampleCount() - 1.
    return Examples[i];
}

int OwnMapDialog::exampleCount() {
    return static_cast<int>(std::size(Examples));
}

OwnMapDialog::OwnMapDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Zyrkola – Eigene Abbildung"));
    auto* grid = new QGridLayout(this);
    int row = 0;
    m_examples = new QComboBox(this);
    // Entry 0 stands for no example, so example i sits at entry i + 1 of the list.
    m_examples->addItem(QStringLiteral("–"));
    for (const ownmaps::Definition& d : Examples)
        m_examples->addItem(QString::fromStdString(d.name));
    m_examples->setToolTip(QStringLiteral("Füllt alle Felder mit einem Beispiel"));
    grid->addWidget(new QLabel(QStringLiteral("Beispiel"), this), row, 0);
    grid->addWidget(m_examples, row++, 1, 1, 8);
    // Takes the member by reference to its pointer, creates the field there and moves on to the
    // next grid row, which all the parts of the dialog share through row.
    const auto text = [&](const QString& label, QLineEdit*& field, const QString& tip) {
        field = new QLineEdit(this);
        field->setMinimumWidth(480);
        field->setToolTip(tip);
        grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(field, row++, 1, 1, 8);
    };
    text(QStringLiteral("Name"), m_name,
         QStringLiteral("Wie Titel und Status die Abbildung nennen"));
    const QString language = QStringLiteral(
        "x, y, a, b, c, d, k (die Nummer des Schritts); in y' auch xn, das neue x.\n"
        "+ - * / ^ (auch x² und x³), Klammern; sin cos tan atan exp ln sqrt abs sign floor,\n"
        "min(u; v) max(u; v); pi, e; Zahlen mit Komma oder Punkt.\n"
        "Vor der Formel Hilfsnamen, je NAME = AUSDRUCK; (die von x' gelten auch in y'):\n"
        "t = 0,4 - 6/(1 + x*x + y*y); 1 + a*(x*cos(t) - y*sin(t))");
    text(QStringLiteral("x' ="), m_x, language);
    text(QStringLiteral("y' ="), m_y, language);
    m_problem = new QLabel(this);
    m_problem->setStyleSheet(QStringLiteral("color: #b2182b"));
    m_problem->setWordWrap(true);
    grid->addWidget(m_problem, row++, 0, 1, 9);
    for (std::size_t i = 0; i < m_numbers.size(); ++i) {
        m_numbers[i] = new QLineEdit(this);
        m_numbers[i]->setMinimumWidth(90);
    }
    // Puts one line of names and fields into the grid. Four numbers fill columns 1 to 8, which is
    // why the wide fields span 8 columns and the parts without a label span 9.
    const auto numbers = [&](const QString& label, std::initializer_list<int> which) {
        grid->addWidget(new QLabel(label, this), row, 0);
        int column = 1;
        for (const int i : which) {
            grid->addWidget(new QLabel(QLatin1String(Numbers[i].name), this), row, column++,
                            Qt::AlignRight);
            grid->addWidget(m_numbers[static_cast<std::size_t>(i)], row, column++);
        }
        ++row;
    };
    numbers(QStringLiteral("Fenster"), {0, 1, 2, 3});
    numbers(QStringLiteral("Start"), {4, 5});
    numbers(QStringLiteral("Parameter"), {6, 7, 8, 9});
    m_n = new QLineEdit(this);
    grid->addWidget(new QLabel(QStringLiteral("Tiefe"), this), row, 0);
    grid->addWidget(new QLabel(QStringLiteral("n"), this), row, 1, Qt::AlignRight);
    grid->addWidget(m_n, row++, 2);
    auto* apply = new QPushButton(QStringLiteral("Übernehmen"), this);
    // The default button also answers the Enter key in the text fields.
    apply->setDefault(true);
    apply->setToolTip(
        QStringLiteral("Prüft die Formeln und rechnet die Abbildung im Hauptfenster"));
    auto* close = new QPushButton(QStringLiteral("Schließen"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(apply);
    buttons->addWidget(close);
    grid->addLayout(buttons, row, 0, 1, 9);
    connect(apply, &QPushButton::clicked, this, &OwnMapDialog::apply);
    connect(close, &QPushButton::clicked, this, &OwnMapDialog::reject);
    // activated comes only from a choice by the user, so the setCurrentIndex in show does not call
    // show again. Picking entry 0 leaves the fields as they are.
    connect(m_examples, &QComboBox::activated, this, [this](int i) {
        if (i > 0) show(Examples[i - 1]);
    });
    // Last, since show writes to all the fields, which must exist by then.
    show(Examples[0]);
}

void OwnMapDialog::show(const ownmaps::Definition& d) {
    // Looks for an example with the same name and formulas; the numbers are not compared, so Lozi
    // with other parameters still counts as Lozi. Without a match the list goes to entry 0.
    int example = 0;
    for (int i = 0; i < exampleCount(); ++i)
        if (Examples[i].name == d.name && Examples[i].x == d.x && Examples[i].y == d.y)
            example = i + 1;
    m_examples->setCurrentIndex(example);
    m_name->setText(QString::fromStdString(d.name));
    m_x->setText(QString::fromStdString(d.x));
    m_y->setText(QString::fromStdString(d.y));
    // The preset is laid over default settings, so that the loop can read every number from one
    // place.
    Settings home;
    catalogue::apply(d.home, home);
    for (std::size_t i = 0; i < m_numbers.size(); ++i) {
        m_numbers[i]->setText(QString::fromStdString(numtext::formatReal(home.*Numbers[i].value)));
        // Brings the start of a long number into view; after setText the cursor stands at its end.
        m_numbers[i]->setCursorPosition(0);
    }
    m_n->setText(QString::number(home.n));
    m_problem->clear();
}

void OwnMapDialog::apply() {
    ownmaps::Definition d;
    d.name = m_name->text().trimmed().toStdString();
    // Unlike the name, the formulas are not trimmed, so that a position reported in them also fits
    // the text in the field.
    d.x = m_x->text().toStdString();
    d.y = m_y->text().toStdString();
    Settings home;
    // parseReal writes straight into home. The first field that fails ends the check, with its
    // text selected for typing over.
    for (std::size_t i = 0; i < m_numbers.size(); ++i)
        if (!numtext::parseReal(m_numbers[i]->text().trimmed().toStdString(),
                                home.*Numbers[i].value)) {
            m_problem->setText(QStringLiteral("„%1“ ist keine Zahl (%2).")
                                   .arg(m_numbers[i]->text(), QLatin1String(Numbers[i].name)));
            m_numbers[i]->setFocus();
            m_numbers[i]->selectAll();
            return;
        }
    bool whole = false;
    // Read as 64 bits, so that 3000000000 is still a number here and is refused by the range test
    // instead of wrapping around in the cast below. Empty text and fractions leave whole false.
    const long long n = m_n->text().trimmed().toLongLong(&whole);
    if (!whole || n < 0 || n > std::numeric_limits<std::int32_t>::max()) {
        m_problem->setText(QStringLiteral("„%1“ ist keine Tiefe (eine ganze Zahl von 0 bis %2).")
                               .arg(m_n->text())
                               .arg(std::numeric_limits<std::int32_t>::max()));
        m_n->setFocus();
        m_n->selectAll();
        return;
    }
    // Only equal ends are refused; a range that runs backwards passes.
    if (!(home.xa != home.xe) || !(home.ya != home.ye)) {
        m_problem->setText(
            QStringLiteral("Das Fenster ist leer: Anfang und Ende eines Bereichs sind gleich."));
        // Goes to ya when the x range is in order, else to xa, also when both ranges are empty.
        m_numbers[home.xa != home.xe ? 2 : 0]->setFocus();
        return;
    }
    home.n = static_cast<std::int32_t>(n);
    // After home.n is set, since the preset takes its values from home.
    d.home = catalogue::presetOf(home);
    const auto added = ownmaps::add(d);
    if (const auto* refusal = std::get_if<ownmaps::Refusal>(&added)) {
        m_problem->setText(QString::fromStdString(refusal->message) + QLatin1Char('.'));
        // A failure not marked as in y' is shown in the field of x'.
        QLineEdit* field = refusal->failure.inY ? m_y : m_x;
        field->setFocus();
        // The place counts characters from 1; the field counts from 0 in UTF-16.
        const int at =
            QString::fromUtf8((refusal->failure.inY ? d.y : d.x)
                                  .substr(0, static_cast<std::size_t>(
                                                 std::max(0, refusal->failure.error.position - 1))))
                .size();
        // at is the length of the text before the error, cut in UTF-8 bytes and counted in UTF-16
        // units. In x²+q, a position of 5 leaves four bytes, x²+, which are three units, so the
        // cursor stands before the q.
        field->setCursorPosition(at);
        // An error at the end of the text has no character to select, so only the cursor marks it.
        if (at < field->text().size()) field->setSelection(at, 1);
        return;
    }
    m_problem->clear();
    emit applied(std::get<int>(added));
}
