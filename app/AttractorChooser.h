// The drop-down list of maps with editable text. Typing selects the first entry that begins with
// the typed text (letter case ignored), which is a choice when it changes the selection; a
// backspace leaves no entry selected. chosen() is raised for every choice by the user, also of
// the entry already selected; changes made by the program raise nothing. The opened list shows
// its entries 15 pixels high.
#pragma once

#include <QComboBox>

class AttractorChooser : public QComboBox {
    Q_OBJECT
  public:
    explicit AttractorChooser(QWidget* parent = nullptr);

  signals:
    void chosen();

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    // The wheel changes the entry only when the chooser has the focus, so that scrolling over the
    // window never replaces a zoomed window and the parameters by a preset.
    void wheelEvent(QWheelEvent* e) override;

  private:
    void onTextEdited(const QString& text);
    void selectKeepingText(int index, const QString& text);

    bool m_backspace = false;
};
