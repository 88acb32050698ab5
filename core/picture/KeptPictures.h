// The pictures the main window has shown, kept so that going back to one shows it at once: the
// last MostPictures of them, and no more than MostBytes together. A picture is found again only
// when everything that decides it is the same, and at the same size.
#pragma once

#include "Scene.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <deque>

class KeptPictures {
  public:
    static constexpr std::size_t MostPictures = 20;
    static constexpr std::size_t MostBytes = std::size_t{256} << 20;

    struct Kept {
        scene::Scene scene;
        QImage image;
    };

    // Keeps the picture the scene has drawn as the image shows it; one that is kept already is
    // replaced and counts as the newest.
    void keep(const scene::Scene& s, const QImage& image);
    // The kept picture that is p at this size, or none.
    const Kept* find(const Picture& p, QSize size) const;
    void clear() { m_kept.clear(); }
    std::size_t size() const { return m_kept.size(); }
    std::size_t bytes() const;

  private:
    std::deque<Kept> m_kept; // oldest first
};
