#include "app/gui/fMsgDialog.h"

#include "app/gui/Artwork.h"
#include "settings/obj_MyTransLang.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QWindow>
#include <cmath>

namespace qv {

namespace {

// Where the designed window puts its parts, in pixels of the "ImgComm" picture.
constexpr int kTextLeft = 100;
constexpr int kTextRightMargin = 30;
constexpr int kTextTop = 116;
constexpr int kIconLeft = 34;
constexpr int kIconTop = kTextTop + (MsgDialogDesignedTextHeight - MsgDialogIconSize) / 2;
// Share of the screen's height a grown window may take, so that its buttons stay in reach.
constexpr qreal kScreenShare = 0.8;
// The widest a window with long lines becomes.
constexpr int kMaxWidth = 760;
// The text area counts its last pixel row as out of view; without these the last line of a
// grown text would need a scroll bar.
constexpr int kTextSlack = 2;

QString NormalisedLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The height the text takes at that width, long names broken anywhere as the text area breaks
// them. Laid out rather than counted: the text area rounds each line up to whole pixels, which
// a font's nominal height does not.
int LaidOutTextHeight(const QString& text, const QFont& font, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal height = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            height += line.height();
        }
        layout.endLayout();
    }
    return int(std::ceil(height));
}

int LineHeight(const QFont& font) {
    return LaidOutTextHeight(QStringLiteral("1"), font, 1000);
}

} // namespace

QImage MsgKindIcon(TMsgKind kind, int size, qreal dpr) {
    QImage image(QSize(qRound(size * dpr), qRound(size * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QRectF box(1, 1, size - 2, size - 2);
    switch (kind) {
    case mkWarning:
        DrawWarningSign(p, box);
        break;
    case mkInformation:
        DrawInformationSign(p, box);
        break;
    case mkError:
        DrawErrorSign(p, box);
        break;
    case mkQuestion:
        DrawQuestionSign(p, box);
        break;
    }
    return image;
}

QString ApplicationTitle() {
    return SoftTitle.isEmpty() ? QStringLiteral("Quillvault") : SoftTitle;
}

bool IsOkResult(int modalResult) {
    return modalResult == mrOk || modalResult == mrYes || modalResult == mrYesToAll;
}

TFrmMsgDialog::TFrmMsgDialog(TMsgKind kind, const QString& text, QWidget* owner)
    : TQVCommForm(owner), m_kind(kind), m_text(NormalisedLineBreaks(text)), m_modal(this) {
    setObjectName(QStringLiteral("FrmMsgDialog"));
    setWindowTitle(ApplicationTitle());
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    SetPlainText(lblTitle, ApplicationTitle());
    imgInfo = new QLabel(this);
    imgInfo->setObjectName(QStringLiteral("imgInfo"));
    imgInfo->setGeometry(kIconLeft, kIconTop, MsgDialogIconSize, MsgDialogIconSize);

    // A text area rather than a label: a long list of names scrolls, and can be copied.
    lblMsg = new QPlainTextEdit(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setProperty("Tag", SkinExcludedTag);
    lblMsg->setReadOnly(true);
    lblMsg->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lblMsg->setFrameShape(QFrame::NoFrame);
    lblMsg->setFocusPolicy(Qt::ClickFocus);
    lblMsg->setContextMenuPolicy(Qt::NoContextMenu);
    lblMsg->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    lblMsg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lblMsg->document()->setDocumentMargin(0);
    QPalette pal = lblMsg->palette();
    pal.setColor(QPalette::Base, FrameColours::Body);
    pal.setColor(QPalette::Text, FrameColours::BodyText);
    lblMsg->setPalette(pal);
    lblMsg->setPlainText(m_text);

    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnNo = new QPushButton(this);
    btnNo->setObjectName(QStringLiteral("btnNo"));
    btnNo->setVisible(kind == mkQuestion);
    connect(btnOK, &QPushButton::clicked, this, [this] { m_modal.SetResult(mrYes); });
    connect(btnNo, &QPushButton::clicked, this, [this] { m_modal.SetResult(mrNo); });
}

TFrmMsgDialog::~TFrmMsgDialog() = default;

int TFrmMsgDialog::NeededTextHeight() const {
    // Two pixels short of the area, in case the text area keeps a cursor's width to itself.
    return LaidOutTextHeight(m_text, lblMsg->font(), lblMsg->width() - 2);
}

int TFrmMsgDialog::TextHeightLimit() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const int available = s ? s->availableGeometry().height() : 600;
    const int frame = FramePictureSize(FrameName()).height() - MsgDialogDesignedTextHeight;
    const int line = LineHeight(lblMsg->font());
    const int limit = int(available * kScreenShare) - frame;
    // Whole lines, so that the last visible line is never cut through.
    return qMax(MsgDialogDesignedTextHeight, limit / line * line);
}

int TFrmMsgDialog::WidestLine() const {
    const QFontMetrics fm(lblMsg->font());
    int widest = 0;
    for (const QString& line : m_text.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    return widest;
}

void TFrmMsgDialog::Arrange() {
    SetTitleLabel(lblTitle);
    const QSize designed = FramePictureSize(FrameName());
    int textWidth = designed.width() - kTextLeft - kTextRightMargin;
    lblMsg->resize(textWidth, MsgDialogDesignedTextHeight);

    const int limit = TextHeightLimit();
    if (NeededTextHeight() > MsgDialogDesignedTextHeight) {
        // A list of long names reads better one name a line: widen the window towards the
        // widest line, as far as the screen allows.
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        const int screenWidth = s ? s->availableGeometry().width() : 800;
        const int widest = qMin(kMaxWidth, int(screenWidth * kScreenShare));
        int wanted = WidestLine() + kTextSlack + 2;
        lblMsg->resize(textWidth, limit);
        if (NeededTextHeight() > limit)
            wanted += lblMsg->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lblMsg);
        textWidth = qBound(textWidth, wanted, widest - kTextLeft - kTextRightMargin);
        lblMsg->resize(textWidth, MsgDialogDesignedTextHeight);
    }
    const int windowWidth = textWidth + kTextLeft + kTextRightMargin;

    const int needed = NeededTextHeight();
    const int shown = qMin(needed, limit);
    lblMsg->setVerticalScrollBarPolicy(needed > limit ? Qt::ScrollBarAsNeeded
                                                      : Qt::ScrollBarAlwaysOff);
    if (shown > MsgDialogDesignedTextHeight) {
        resize(windowWidth, designed.height() + shown - MsgDialogDesignedTextHeight);
        // A scrolled text shows whole lines only, no sliver of the next one.
        const int slack = needed > limit ? 0 : kTextSlack;
        lblMsg->setGeometry(kTextLeft, kTextTop, textWidth, shown + slack);
    } else {
        resize(windowWidth, designed.height());
        // A short text sits level with the sign rather than above it.
        const int iconMiddle = kIconTop + MsgDialogIconSize / 2;
        const int top = qMax(kTextTop, iconMiddle - needed / 2);
        lblMsg->setGeometry(kTextLeft, top, textWidth,
                            qMax(MsgDialogDesignedTextHeight, needed + kTextSlack));
    }

    if (m_kind == mkQuestion)
        PlaceFooterButtons({btnOK, btnNo});
    else
        PlaceFooterButtons({btnOK}, true);
}

void TFrmMsgDialog::AfterTranslate() {
    Arrange();
}

void TFrmMsgDialog::showEvent(QShowEvent* e) {
    imgInfo->setPixmap(
        QPixmap::fromImage(MsgKindIcon(m_kind, MsgDialogIconSize, devicePixelRatioF())));
    TQVCommForm::showEvent(e);
    btnOK->setFocus();
}

bool TFrmMsgDialog::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(e);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            mods == Qt::NoModifier) {
            // A held Enter from the window before must not answer a question unread.
            if (!key->isAutoRepeat())
                m_modal.SetResult(mrYes);
            return true;
        }
    }
    return TQVCommForm::eventFilter(watched, e);
}

bool ShowMsgDialog(TMsgKind kind, const QString& text) {
    TFrmMsgDialog dialog(kind, text);
    // Kept above the window it speaks for, without that window owning it.
    if (QWidget* active = QApplication::activeWindow(); active && active->windowHandle()) {
        dialog.winId();
        if (QWindow* handle = dialog.windowHandle())
            handle->setTransientParent(active->windowHandle());
    }
    return IsOkResult(dialog.ShowModal());
}

bool ShowInfoMsgDialog(const QString& text) {
    return ShowMsgDialog(mkInformation, text);
}

} // namespace qv
