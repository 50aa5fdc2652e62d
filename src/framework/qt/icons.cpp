#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "framework/platform.h"
#include "framework/qt/qt_window.h"

namespace {

// Icons are never freed before the process ends, so their handles stay valid anywhere.
std::deque<HICON__>& Icons() {
    static std::deque<HICON__> icons;
    return icons;
}

// An icon file holds one image per size and colour depth: take the exact size if there is
// one, else the smallest larger image, else the largest, and the deepest colour among equals.
bool Better(const QImage& candidate, const QImage& best, const QSize& wanted) {
    if (best.isNull()) {
        return true;
    }
    const auto rank = [&wanted](const QImage& image) {
        const int width = image.width();
        if (width == wanted.width()) {
            return 0;
        }
        return width > wanted.width() ? 1 : 2;
    };
    const int candidateRank = rank(candidate);
    const int bestRank = rank(best);
    if (candidateRank != bestRank) {
        return candidateRank < bestRank;
    }
    if (candidate.width() != best.width()) {
        return candidateRank == 2 ? candidate.width() > best.width()
                                  : candidate.width() < best.width();
    }
    return candidate.depth() > best.depth();
}

// Every image of an icon file, decoded once: the program asks for its icon at several sizes
// (the window's two, the About box's), and each decode goes through the image-format plugin.
// Keyed by the file's bytes, not their address, since a caller's buffer may be reused.
const std::vector<QImage>& DecodedImages(const IconResource& icon) {
    static std::map<QByteArray, std::vector<QImage>> decoded;
    const QByteArray key(reinterpret_cast<const char*>(icon.data),
                         static_cast<qsizetype>(icon.size));
    const auto found = decoded.find(key);
    if (found != decoded.end()) {
        return found->second;
    }
    QByteArray bytes = key;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ICO");
    std::vector<QImage> images;
    const int count = std::max(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) {
            break;
        }
        QImage image = reader.read();
        if (!image.isNull()) {
            images.push_back(std::move(image));
        }
    }
    return decoded.emplace(key, std::move(images)).first->second;
}

}  // namespace

HICON LoadIconResource(const IconResource& icon, int cx, int cy) {
    if (icon.data == nullptr || icon.size == 0 || cx <= 0 || cy <= 0) {
        return nullptr;
    }
    const QSize wanted(cx, cy);
    QImage best;
    for (const QImage& image : DecodedImages(icon)) {
        if (Better(image, best, wanted)) {
            best = image;
        }
    }
    if (best.isNull()) {
        return nullptr;
    }
    if (best.size() != wanted) {
        best = best.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    Icons().push_back(HICON__{best.convertToFormat(QImage::Format_ARGB32_Premultiplied)});
    return &Icons().back();
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    if (dc == nullptr || icon == nullptr || dc->painter == nullptr || !dc->painter->isActive()) {
        return FALSE;
    }
    dc->painter->drawImage(QPoint(x, y), icon->image);
    return TRUE;
}
