#include "settings/FileVersion.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace qv {

namespace {

// The marker is the prefix, four numbers with dots and a zero byte. The reader takes the prefix
// from the marker itself, so that the prefix never stands in the binary a second time.
#define QV_MARKER_PREFIX "QV_FILE_VERSION:"
constexpr qsizetype kPrefixLength = sizeof(QV_MARKER_PREFIX) - 1;

} // namespace

// Version "6.21" is major 6, minor 2, release 1: 621, the hundredths the stored records compare.
// "used" keeps it in every program that links this file, read or not.
// extern gives it external linkage and "used" keeps the compiler from dropping it.
extern const char kQvVersionMarker[] __attribute__((used)) = QV_MARKER_PREFIX "6.2.1.0";

namespace {

// The number of a marker whose prefix ends just before text; -1 when what follows is no version.
int ParseVersionAfterPrefix(QByteArrayView text) {
    QList<int> parts;
    int value = -1;
    for (qsizetype i = 0; i < text.size() && i < 32; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > 65535)
                return -1;
        } else if (c == '.' || c == '\0') {
            if (value < 0)
                return -1;
            parts.append(value);
            value = -1;
            if (c == '\0')
                return parts.size() == 4 ? parts[0] * 100 + parts[1] * 10 + parts[2] : -1;
            if (parts.size() == 4)
                return -1;
        } else {
            return -1;
        }
    }
    return -1;
}

// The first complete marker in data; one whose end is not yet in data does not count.
int VersionInBytes(QByteArrayView data) {
    const QByteArrayView prefix(kQvVersionMarker, kPrefixLength);
    qsizetype at = 0;
    while ((at = data.indexOf(prefix, at)) >= 0) {
        const int number = ParseVersionAfterPrefix(data.sliced(at + kPrefixLength));
        if (number >= 0)
            return number;
        ++at;
    }
    return -1;
}

} // namespace

int FileVersionNumber(const Platform& p, const QString& path) {
    const auto file = p.files->open(path, OpenMode::Read);
    if (!file)
        return -1;
    // Read in blocks; the tail of each is kept, so a marker that a block's end cuts is found
    // whole in the next round.
    constexpr qint64 kBlock = 1 << 20;
    constexpr qsizetype kOverlap = kPrefixLength + 32;
    QByteArray window;
    QByteArray block(kBlock, Qt::Uninitialized);
    int number = -1;
    for (;;) {
        const qint64 n = file->read(block.data(), kBlock);
        if (n <= 0)
            break;
        window.append(block.constData(), n);
        number = VersionInBytes(window);
        if (number >= 0)
            break;
        if (window.size() > kOverlap)
            window = window.right(kOverlap);
    }
    (void)file->close();
    return number;
}

int OwnFileVersionNumber() {
    return ParseVersionAfterPrefix(
        QByteArrayView(kQvVersionMarker + kPrefixLength, sizeof(kQvVersionMarker) - kPrefixLength));
}

} // namespace qv
