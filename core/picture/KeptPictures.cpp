/*
 * Keeps scenes with their images in one list, oldest first, bounded by number and by bytes: keep()
 * adds at the back and drops from the front, find() searches from the back.
 */
#include "KeptPictures.h"

#include <algorithm>

namespace {
std::size_t bytesOf(const KeptPictures::Kept& k) {
    return static_cast<std::size_t>(k.image.sizeInBytes()) + k.scene.bytes();
}
} // namespace

void KeptPictures::keep(const scene::Scene& s, const QImage& image) {
    m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(),
                                [&](const Kept& k) {
                                    // Equal size and picture means replaced: the old entry goes
                                    // and the new one counts as newest.
                                    return k.image.size() == image.size() &&
                                           samePicture(k.scene.picture(), s.picture());
                                }),
                 m_kept.end());
    m_kept.push_back({s, image});
    // The newest entry stays even if it alone exceeds MostBytes.
    while (m_kept.size() > MostPictures || (m_kept.size() > 1 && bytes() > MostBytes))
        m_kept.pop_front();
}

// The result points into m_kept, so use it before the next keep(), which may remove that entry;
// null without a match.
const KeptPictures::Kept* KeptPictures::find(const Picture& p, QSize size) const {
    for (auto k = m_kept.rbegin(); k != m_kept.rend(); ++k)
        // A picture kept with large points is no picture of the specified view, nor the other way.
        if (k->image.size() == size && samePicture(k->scene.picture(), p) &&
            k->scene.picture().projector == p.projector)
            return &*k;
    return nullptr;
}

// Summed afresh on each call, so no running total has to follow m_kept.
std::size_t KeptPictures::bytes() const {
    std::size_t b = 0;
    for (const Kept& k : m_kept)
        b += bytesOf(k);
    return b;
}
