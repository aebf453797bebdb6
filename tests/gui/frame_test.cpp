/*
 * Checks the nine-piece frame skin. FramePieces splits a frame picture into four fixed-size
 * corners, four edges and a centre, with the edges and centre taken from one-pixel strips and
 * stretched to fill a client size. BuildFrameBackground paints those pieces into an image of that
 * size. FramePicture and FramePictureSize supply the three named pictures at scale 1 or 2. Further
 * tests check where the key colour may appear, that a TBmpSkinLangForm's mask is exactly the
 * unkeyed part of its background, and what frame, size and flags TQVCommForm chooses.
 */
#include "app/gui/Artwork.h"
#include "app/gui/obj_BmpSkinLangForm.h"
#include "app/gui/obj_QVCommForm.h"

#include <QLabel>
#include <QTest>

using namespace qv;

Q_DECLARE_METATYPE(TFramePiece)

namespace {

const QStringList kFrames = {"ImgComm", "ImgSetting", "ImgTemunprotect"};

// Forces the alpha byte to full before comparing, so a pixel matches the key colour whatever alpha
// its image format gave it.
bool IsKey(QRgb p) {
    return (p | 0xFF000000) == FrameTransparentColour;
}

} // namespace

class FrameTest : public QObject {
    Q_OBJECT

private slots:
    // Worked numbers for a 480x286 picture in a 600x400 window: corners keep their size, right
    // pieces start at 600-58=542 and bottom ones at 400-55=345, and each stretched piece spans the
    // gap between them, e.g. top edge 542-250=292 wide, side edges 345-76=269 high, centre
    // 484x269.
    void piecesOfTheFrame_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<int>("piece");
        QTest::addColumn<QRect>("source");
        QTest::addColumn<QRect>("dest");
        QTest::addColumn<bool>("stretched");
        // A common window grown to 600 x 400.
        const QSize w(480, 286), c(600, 400);
        QTest::newRow("top-left") << w << c << 0 << QRect(0, 0, 250, 76) << QRect(0, 0, 250, 76)
                                  << false;
        QTest::newRow("bottom-left")
            << w << c << 1 << QRect(0, 231, 58, 55) << QRect(0, 345, 58, 55) << false;
        QTest::newRow("top-right")
            << w << c << 2 << QRect(422, 0, 58, 76) << QRect(542, 0, 58, 76) << false;
        QTest::newRow("bottom-right")
            << w << c << 3 << QRect(422, 231, 58, 55) << QRect(542, 345, 58, 55) << false;
        // The top edge samples the single column at x=250 and the bottom edge the one at x=422,
        // each widened over its gap.
        QTest::newRow("top edge") << w << c << 4 << QRect(250, 0, 1, 76) << QRect(250, 0, 292, 76)
                                  << true;
        QTest::newRow("bottom edge")
            << w << c << 5 << QRect(422, 231, 1, 55) << QRect(58, 345, 484, 55) << true;
        QTest::newRow("left edge")
            << w << c << 6 << QRect(0, 76, 1, 1) << QRect(0, 76, 1, 269) << true;
        QTest::newRow("right edge")
            << w << c << 7 << QRect(479, 76, 1, 1) << QRect(599, 76, 1, 269) << true;
        QTest::newRow("centre") << w << c << 8 << QRect(58, 76, 364, 1) << QRect(58, 76, 484, 269)
                                << true;
        // The re-protect frame at its own size.
        const QSize t(370, 245);
        // At its own 370x245 size the gaps shrink: the top edge is 370-58-250=62 wide, the centre
        // 245-55-76=114 high, and the bottom-right corner stays where it is in the source.
        QTest::newRow("small top edge")
            << t << t << 4 << QRect(250, 0, 1, 76) << QRect(250, 0, 62, 76) << true;
        QTest::newRow("small bottom-right")
            << t << t << 3 << QRect(312, 190, 58, 55) << QRect(312, 190, 58, 55) << false;
        QTest::newRow("small centre")
            << t << t << 8 << QRect(58, 76, 254, 1) << QRect(58, 76, 254, 114) << true;
        // Narrower than the bands: nothing stretched backwards.
        QTest::newRow("too small top edge")
            << w << QSize(200, 100) << 4 << QRect(250, 0, 1, 76) << QRect(250, 0, 0, 76) << true;
        // For a 200x100 window the top gap would be 142-250=-108 wide and the centre 45-76=-31
        // high; both clamp to 0, while the centre width 142-58=84 stays positive.
        QTest::newRow("too small centre")
            << w << QSize(200, 100) << 8 << QRect(58, 76, 364, 1) << QRect(58, 76, 84, 0) << true;
    }

    void piecesOfTheFrame() {
        QFETCH(QSize, picture);
        QFETCH(QSize, client);
        QFETCH(int, piece);
        // Piece indices follow the rows above: 0-3 corners, 4-7 edges, 8 centre.
        const TFramePiece p = FramePieces(picture, client)[size_t(piece)];
        QTEST(p.source, "source");
        QTEST(p.dest, "dest");
        QTEST(p.stretched, "stretched");
    }

    // Each piece lands where it belongs: the source's colours, read back at window points.
    void backgroundCopiesEachPieceToItsPlace() {
        // Gives every source pixel a unique colour: red and green hold x and y modulo 256, blue
        // encodes x/256 and y/256, so a matching colour identifies the exact source point.
        const QSize w(480, 286), c(700, 500);
        QImage source(w, QImage::Format_RGB32);
        for (int y = 0; y < w.height(); ++y)
            for (int x = 0; x < w.width(); ++x)
                source.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 64 + (y / 256) * 16));
        const QImage out = BuildFrameBackground(source, c);
        QCOMPARE(out.size(), c);
        struct Probe {
            QPoint at;   // in the window
            QPoint from; // in the source
        };
        // In a 700x500 window right pieces start at x=642 and bottom ones at y=445, so (650,499)
        // maps back to (422+8, 231+54)=(430,285), and (641,444), the centre's last pixel, maps to
        // column 421 of row 76. Points at x=30 and x=680, between the one-pixel side edges and the
        // centre, are expected to show source point (58,85).
        const Probe probes[] = {
            {{10, 10}, {10, 10}},     {{249, 75}, {249, 75}},   {{40, 460}, {40, 246}},
            {{699, 0}, {479, 0}},     {{650, 499}, {430, 285}}, {{400, 30}, {250, 30}},
            {{300, 470}, {422, 256}}, {{0, 300}, {0, 76}},      {{699, 300}, {479, 76}},
            {{58, 200}, {58, 76}},    {{641, 444}, {421, 76}},  {{30, 300}, {58, 85}},
            {{680, 300}, {58, 85}},
        };
        for (const Probe& p : probes) {
            QVERIFY2(out.pixel(p.at) == source.pixel(p.from),
                     qPrintable(QString("%1,%2").arg(p.at.x()).arg(p.at.y())));
        }
    }

    void picturesHaveTheirSizes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("comm") << "ImgComm" << QSize(480, 286);
        QTest::newRow("setting") << "ImgSetting" << QSize(480, 356);
        QTest::newRow("re-protect") << "ImgTemunprotect" << QSize(370, 245);
    }

    void picturesHaveTheirSizes() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QCOMPARE(FramePictureSize(name), size);
        // The logical size is the same at both scales; at ratio 2 the image holds twice the pixels
        // each way and carries devicePixelRatio 2.
        for (qreal ratio : {1.0, 2.0}) {
            const QImage picture = FramePicture(name, ratio);
            QCOMPARE(picture.size(), size * ratio);
            QCOMPARE(picture.devicePixelRatio(), ratio);
        }
        // An unknown name gives a null image and an invalid size, not some fallback picture.
        QVERIFY(FramePicture("ImgOther").isNull());
        QVERIFY(!FramePictureSize("ImgOther").isValid());
    }

    // The art follows the piece geometry: a window of the picture's own size shows the picture
    // pixel for pixel, at either scale.
    void pictureSurvivesTheBuilderAtItsOwnSize_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qreal>("ratio");
        for (const QString& name : kFrames)
            for (qreal ratio : {1.0, 2.0})
                QTest::newRow(qPrintable(QString("%1@%2").arg(name).arg(ratio))) << name << ratio;
    }

    void pictureSurvivesTheBuilderAtItsOwnSize() {
        QFETCH(QString, name);
        QFETCH(qreal, ratio);
        const QImage picture = FramePicture(name, ratio);
        // Building at the picture's logical size must reproduce it exactly; converting both sides
        // to RGB32 makes the comparison ignore format and alpha.
        const QImage built = BuildFrameBackground(picture, FramePictureSize(name));
        QCOMPARE(built.size(), picture.size());
        QCOMPARE(built.convertToFormat(QImage::Format_RGB32),
                 picture.convertToFormat(QImage::Format_RGB32));
    }

    // Magenta only outside the rounded outline: the four corners, nothing on the edges' middles
    // or inside.
    void pictureIsKeyedOnlyAtTheCorners_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name : kFrames)
            QTest::newRow(qPrintable(name)) << name;
    }

    void pictureIsKeyedOnlyAtTheCorners() {
        QFETCH(QString, name);
        const QImage p = FramePicture(name);
        const int w = p.width(), h = p.height();
        for (QPoint corner :
             {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
            QVERIFY(IsKey(p.pixel(corner)));
        // A keyed pixel is near a corner only when it lies within 12 pixels of a left or right
        // border and also of a top or bottom one; at least 40 keyed pixels must be found across
        // the four corners.
        int keyed = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (!IsKey(p.pixel(x, y)))
                    continue;
                ++keyed;
                const bool nearCorner = (x < 12 || x >= w - 12) && (y < 12 || y >= h - 12);
                QVERIFY2(nearCorner, qPrintable(QString("%1,%2").arg(x).arg(y)));
            }
        }
        QVERIFY(keyed >= 4 * 10);
    }

    // The window's shape is the background without its magenta, whatever its size.
    void windowMaskIsTheUnkeyedBackground_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("own size") << "ImgComm" << QSize();
        QTest::newRow("grown") << "ImgComm" << QSize(620, 410);
        QTest::newRow("setting") << "ImgSetting" << QSize();
        QTest::newRow("re-protect wide") << "ImgTemunprotect" << QSize(520, 245);
    }

    void windowMaskIsTheUnkeyedBackground() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        TBmpSkinLangForm form(name);
        // An invalid QSize leaves the form at its picture's own size, which is then taken as the
        // expected size.
        if (size.isValid())
            form.resize(size);
        else
            size = FramePictureSize(name);
        QCOMPARE(form.size(), size);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QImage background = form.BackgroundPicture();
        QCOMPARE(background.size(), size * background.devicePixelRatio());
        QCOMPARE(form.BackgroundImage()->geometry(), QRect(QPoint(), size));
        const QRegion mask = form.mask();
        // Both corners tested are cut out of the shape, while the middles of the left, right and
        // top borders stay in.
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(!mask.contains(QPoint(size.width() - 1, size.height() - 1)));
        QVERIFY(mask.contains(QPoint(0, size.height() / 2)));
        QVERIFY(mask.contains(QPoint(size.width() - 1, size.height() / 2)));
        QVERIFY(mask.contains(QPoint(size.width() / 2, 0)));
        // For each pixel, the mask must contain the point exactly when the background there is not
        // the key colour.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (mask.contains(QPoint(x, y)) == IsKey(background.pixel(x, y)))
                    QFAIL(qPrintable(QString("%1,%2").arg(x).arg(y)));
    }

    void commonWindowsTakeTheirFrame() {
        // A default TQVCommForm uses the ImgComm frame at its 480x286 size, reports
        // MouseDownToMoveClient, shares the main skin data and is frameless.
        TQVCommForm common;
        QCOMPARE(common.FrameName(), QString("ImgComm"));
        QCOMPARE(common.size(), QSize(480, 286));
        QVERIFY(common.MouseDownToMoveClient());
        QCOMPARE(common.SkinData(), TSkinData::MainSkin());
        QVERIFY(common.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(common.BackgroundImage()->objectName(), QString("imgBackGroundfdsa"));
        // A frame name passed as the second argument selects that frame and its size.
        TQVCommForm reprotect(nullptr, "ImgTemunprotect");
        QCOMPARE(reprotect.size(), QSize(370, 245));
        // The background stays behind every control the window adds.
        auto* label = new QLabel("x", &reprotect);
        label->move(100, 100);
        QCOMPARE(reprotect.childAt(QPoint(102, 102)), label);
        // Away from the label, childAt finds the background image widget itself.
        QCOMPARE(reprotect.childAt(QPoint(300, 150)), reprotect.BackgroundImage());
    }
};

QTEST_MAIN(FrameTest)
#include "frame_test.moc"
