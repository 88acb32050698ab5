// The commands beyond the window's controls: the paint area's context menu and its shortcuts for
// saving and copying the picture, saving and opening settings, the zoom history, a new start
// point and the density view. The window owns it; it acts through the window's own operations.
#pragma once

#include "Density.h"
#include "Picture.h"
#include "SettingsFile.h"
#include "ZoomHistory.h"

#include <QObject>
#include <QPoint>
#include <QString>

class QAction;
class QMenu;
class OwnMapDialog;
class TForm1;

class PictureActions : public QObject {
    Q_OBJECT
  public:
    explicit PictureActions(TForm1& form);

    QAction* savePictureAction;
    QAction* copyPictureAction;
    QAction* saveSettingsAction;
    QAction* openSettingsAction;
    QAction* ownMapAction;
    QAction* backAction;
    QAction* forwardAction;
    QAction* homeAction;
    QAction* startHereAction;
    QAction* addOrbitAction;
    QAction* goOnAction;
    QAction* densityAction;
    QAction* projectorAction; // "Große Darstellung"
    QMenu* coloursMenu;
    QMenu* contrastMenu;
    QAction* scaleActions[density::ScaleCount];
    QAction* contrastActions[density::ContrastCount];
    QAction* menuKeyAction; // F10
    QAction* helpAction;    // F1

    QMenu& menu() { return *m_menu; }
    const ZoomHistory& history() const { return m_history; }

    // Opens the menu for a right click at pos of the paint area.
    void showMenu(QPoint pos);

    // The work behind the dialogs; each says what went wrong in a box and returns false.
    // At the window's size (empty), the picture exactly as shown; at another, drawn again.
    bool savePicture(const QString& path, QSize size = {});
    bool saveSettings(const QString& path);
    bool open(const QString& path);
    bool open(const QByteArray& native); // a name as the file system has it

    // Which actions can act now.
    void refresh();

  signals:
    // "Große Darstellung" switched.
    void projectorChanged(bool on);

  private:
    void showHelp();
    void ownMap();
    void back();
    void forward();
    void home();
    void startHere();
    void addOrbit();
    void chooseAppearance();
    QString askFileName(const QString& title, const QString& suffix, const QString& filter,
                        bool forSaving, QWidget* extra = nullptr);
    void report(const QString& path, const settingsfile::Problem& problem);
    bool saved(const QString& path, const settingsfile::Problem& problem);

    TForm1& m_form;
    QMenu* m_menu;
    ZoomHistory m_history;
    QPoint m_clickedAt;
    QWidget* m_help = nullptr;
    OwnMapDialog* m_ownMap = nullptr;
};
