/*
 * Qt Test checks for skinned forms: shared skin data reaching child controls, caption buttons
 * taken from SkinBorderIcons, title label sizing over repeated calls, dragging by the background,
 * and a frame mask that follows the key colour at fractional scale ratios. Each slot builds its
 * own forms on the stack, so no state is shared between slots. Forms are either polished with
 * ensurePolished or shown through Show before their flags, geometry or mouse behaviour are
 * checked.
 */
#include "app/gui/Artwork.h"
#include "app/gui/obj_QVCommForm.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>

using namespace qv;

namespace {

// SkinBorderIcons returns an empty set, so the framed close button must end up hidden.
class NoIconsForm : public TQVCommForm {
public:
    TBorderIcons SkinBorderIcons() const override { return {}; }
};

// Adds minimize and maximize to the icons, so the window flags must gain both hints that the plain
// form lacks.
class ResizableForm : public TCommSkinLangForm {
public:
    TBorderIcons SkinBorderIcons() const override { return biSystemMenu | biMinimize | biMaximize; }
};

// Waits until the window is exposed, so that geometry, child visibility and mouse events act on a
// mapped window.
void Show(QWidget& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

} // namespace

class SkinFormTest : public QObject {
    Q_OBJECT

private slots:
    void controlsTakeTheSharedSkinUnlessTaggedOut() {
        TSkinData shared;
        // The form gets a pointer to outside skin data; SkinData() must hand back that same
        // pointer, not a copy.
        TCommSkinLangForm form(nullptr, &shared);
        auto* button = new QPushButton("OK", &form);
        auto* edit = new QLineEdit(&form);
        auto* check = new QCheckBox("keep", &form);
        auto* own = new QPushButton("own", &form);
        // The Tag property set to SkinExcludedTag keeps the shared style sheet off this one
        // button.
        own->setProperty("Tag", SkinExcludedTag);
        auto* label = new QLabel("text", &form);
        // Polishing is what applies the skin, so style sheets and palette are read only after it.
        form.ensurePolished();
        QCOMPARE(form.SkinData(), &shared);
        for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(edit),
                           static_cast<QWidget*>(check)})
            QCOMPARE(w->styleSheet(), shared.StyleSheet());
        QVERIFY(own->styleSheet().isEmpty());
        // Labels are left unstyled even without the tag.
        QVERIFY(label->styleSheet().isEmpty());
        // The form's window colour comes from the shared skin's palette.
        QCOMPARE(form.palette().color(QPalette::Window), shared.Palette().color(QPalette::Window));
        // Without skin data the window has a skin of its own.
        TCommSkinLangForm alone;
        // A form built without skin data makes its own, separate from the main skin, and can be
        // moved by a press on its client area.
        QVERIFY(alone.SkinData());
        QVERIFY(alone.SkinData() != TSkinData::MainSkin());
        QVERIFY(alone.MouseDownToMoveClient());
    }

    void captionButtonsFollowSkinBorderIcons() {
        TCommSkinLangForm plain;
        plain.ensurePolished();
        // With the default icons only the close hint is set.
        QVERIFY(plain.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!plain.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!plain.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        ResizableForm resizable;
        resizable.ensurePolished();
        QVERIFY(resizable.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(resizable.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

        TQVCommForm framed;
        Show(framed);
        // The framed form's close button is a child found by object name.
        auto* close = framed.findChild<QAbstractButton*>("btnFrameClose");
        QVERIFY(close && close->isVisible());
        // The close button lies right of the title area and inside the top band of the frame.
        QVERIFY(framed.TitleArea().right() < close->geometry().left());
        QVERIFY(close->geometry().bottom() < FrameTopBand);
        // A click on the close button hides the form.
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!framed.isVisible());
        NoIconsForm bare;
        Show(bare);
        QVERIFY(!bare.findChild<QAbstractButton*>("btnFrameClose")->isVisible());
    }

    // Windows place their title at every translation: the size must not creep up.
    void titleKeepsItsSizeThroughRetranslations() {
        TQVCommForm form;
        auto* title = new QLabel(QStringLiteral("Title"), &form);
        // SetTitleLabel makes the label bold and larger than the form's font.
        form.SetTitleLabel(title);
        const QFont first = title->font();
        QVERIFY(first.bold());
        QVERIFY(first.pointSizeF() > form.font().pointSizeF());
        for (int k = 0; k < 3; ++k)
            form.SetTitleLabel(title);
        QCOMPARE(title->font().pointSizeF(), first.pointSizeF());
        QFont other = form.font();
        other.setPointSizeF(other.pointSizeF() + 2);
        form.setFont(other);
        form.SetTitleLabel(title);
        // The title size is taken from the form's font, not from the label's current one: a 10 pt
        // form font raised to 12 pt gives 12 × 1.3 = 15.6 pt.
        QCOMPARE(title->font().pointSizeF(), other.pointSizeF() * 1.3);
    }

    void theBackgroundDragsTheWindow() {
        TQVCommForm form;
        form.move(50, 40);
        Show(form);
        QLabel* background = form.BackgroundImage();
        const QPoint at(300, 150);
        // The point (300, 150) must hit the background label and not some other child.
        QCOMPARE(form.childAt(at), background);
        QTest::mousePress(background, Qt::LeftButton, {}, at);
        QTest::mouseMove(background, at + QPoint(-20, 12));
        QTest::mouseRelease(background, Qt::LeftButton, {}, at);
        // Pressing and moving by (-20, 12) moves the form from (50, 40) to (30, 52); the release
        // back at the press point does not move it again.
        QCOMPARE(form.pos(), QPoint(30, 52));
    }

    // At any scale, a pixel of the window is shown only where none of its screen pixels is the
    // key, and hidden only where one is.
    void shapeHasNoKeyAtAnyScale_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("comm@2") << "ImgComm" << 2.0;
        QTest::newRow("setting@1.5") << "ImgSetting" << 1.5;
        QTest::newRow("re-protect@1.25") << "ImgTemunprotect" << 1.25;
    }

    void shapeHasNoKeyAtAnyScale() {
        QFETCH(QString, name);
        QFETCH(qreal, ratio);
        const QSize client(500, 300);
        // The background is built for the client size from the named picture at the given ratio,
        // and the mask is made from that image.
        const QImage background = BuildFrameBackground(FramePicture(name, ratio), client);
        const QRegion mask = FrameMask(background);
        // The mask spans exactly the client rectangle.
        QCOMPARE(mask.boundingRect(), QRect(QPoint(), client));
        for (int y = 0; y < client.height(); ++y) {
            for (int x = 0; x < client.width(); ++x) {
                bool keyed = false;
                // Each client pixel covers device pixels from floor(x·ratio) up to
                // ceil((x+1)·ratio), clipped to the image; at ratio 1.5, x = 1 covers dx 1 and 2.
                // The alpha byte is forced to opaque before the compare with the key colour.
                for (int dy = int(std::floor(y * ratio));
                     dy < qMin(background.height(), int(std::ceil((y + 1) * ratio))); ++dy)
                    for (int dx = int(std::floor(x * ratio));
                         dx < qMin(background.width(), int(std::ceil((x + 1) * ratio))); ++dx)
                        keyed |= (background.pixel(dx, dy) | 0xFF000000) == FrameTransparentColour;
                // A mismatch fails the test and names the x,y of the pixel.
                if (mask.contains(QPoint(x, y)) == keyed)
                    QFAIL(qPrintable(QString("%1,%2").arg(x).arg(y)));
            }
        }
    }
};

QTEST_MAIN(SkinFormTest)
#include "skin_form_test.moc"
