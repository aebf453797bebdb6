/*
 * Builds the list of folder icon names a user may pick for a protected folder and shows it as an
 * icon grid. ThemeFolderIconNames walks the desktop theme's inheritance chain, reading each
 * theme's index.theme through ReadThemeIndex and collecting folder icon files from its Places
 * folders. FolderIconChoices puts the standard names first, then the theme's extra names in order.
 * FolderIcon uses the theme's picture only when it really draws, and otherwise paints one with
 * DrawnFolderIcon and DrawSign. The picker enables OK only while an item is both current and
 * selected, and btnOKClick stores that item's name before it sets the modal result.
 */
#include "app/gui/fIconPicker.h"

#include "app/gui/Artwork.h"
#include "app/gui/FormTranslator.h"
#include "app/gui/fMsgDialog.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSet>

namespace qv {

namespace {

// Side in pixels of the list's icons. FolderIcon also tests themed icons at this size and adds a
// drawn icon of this size at ratio 2.
constexpr int kListIconSize = 48;
// Inheritance chains longer than this are broken themes, or loops.
constexpr int kMaxThemes = 16;

// What ReadThemeIndex takes from one index.theme: whether one was found, the themes it inherits,
// and its folders whose Context is Places.
struct TThemeIndex {
    bool found = false;
    QStringList inherits;
    QStringList placesFolders;
};

// Splits on commas, trims each part and drops empty ones, so "a, ,b" gives {"a", "b"}.
QStringList SplitList(const QString& value) {
    QStringList out;
    for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const QString t = part.trimmed(); !t.isEmpty())
            out.append(t);
    return out;
}

// The first index.theme of the theme along the search paths, as icon loaders take it.
TThemeIndex ReadThemeIndex(const QStringList& searchPaths, const QString& theme) {
    TThemeIndex index;
    // Paths are tried in order. The break at the end means only the first index.theme that opens
    // is parsed, and found stays false when none opens.
    for (const QString& base : searchPaths) {
        QFile file(base + QLatin1Char('/') + theme + QLatin1String("/index.theme"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        index.found = true;
        // section is the current [header]. contexts maps each section name to its Context value,
        // and folders collects the Directories and ScaledDirectories lists of the Icon Theme
        // section.
        QString section;
        QHash<QString, QString> contexts;
        QStringList folders;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                // "[Icon Theme]" gives the section "Icon Theme" once the brackets are cut off.
                section = line.mid(1, line.size() - 2);
                continue;
            }
            // Lines with no '=' are ignored. Key and value are split at the first '=' and trimmed,
            // so "Context = Places" is read as well.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString key = line.left(eq).trimmed();
            const QString value = line.mid(eq + 1).trimmed();
            if (section == QLatin1String("Icon Theme")) {
                if (key == QLatin1String("Inherits"))
                    index.inherits = SplitList(value);
                else if (key == QLatin1String("Directories") ||
                         key == QLatin1String("ScaledDirectories"))
                    folders += SplitList(value);
            } else if (key == QLatin1String("Context")) {
                // A directory section is named by its folder path, so this maps each folder to its
                // Context whatever order the file uses.
                contexts.insert(section, value);
            }
        }
        // Matching waits until the whole file is read, because a Context line may come before or
        // after the Directories list. Each folder keeps its Directories order, appears once, and
        // "places" matches in any case.
        for (const QString& folder : folders)
            if (contexts.value(folder).compare(QLatin1String("Places"), Qt::CaseInsensitive) == 0 &&
                !index.placesFolders.contains(folder))
                index.placesFolders.append(folder);
        break;
    }
    return index;
}

// Expects a lowercase suffix; the caller lowercases it first.
bool IsIconFile(const QString& suffix) {
    return suffix == QLatin1String("png") || suffix == QLatin1String("svg") ||
           suffix == QLatin1String("svgz") || suffix == QLatin1String("xpm");
}

// The shackle is the top half of an arc over the top 80% of the box, with straight sides down to
// the body. The body is the bottom 58%, filled, with a white round hole at its centre. drawArc
// counts in sixteenths of a degree, so 180 * 16 is the upper half.
void DrawPadlock(QPainter& p, const QRectF& box, const QColor& colour) {
    const qreal w = box.width();
    const QRectF body(box.left(), box.top() + box.height() * 0.42, w, box.height() * 0.58);
    QPen pen(colour, w * 0.16, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF shackle(box.left() + w * 0.2, box.top(), w * 0.6, box.height() * 0.8);
    p.drawArc(shackle, 0, 180 * 16);
    p.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
    p.drawLine(QPointF(shackle.right(), shackle.center().y()),
               QPointF(shackle.right(), body.top()));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(body, w * 0.12, w * 0.12);
    p.setBrush(Qt::white);
    const qreal hole = w * 0.18;
    p.drawEllipse(QRectF(body.center().x() - hole / 2, body.center().y() - hole / 2, hole, hole));
}

// The sign on a drawn folder, after the word that follows "folder-".
void DrawSign(QPainter& p, const QString& name, const QRectF& box) {
    // The sign is picked by substring, and the first match in this order wins. "folder-locked"
    // gets the padlock, "folder-templates" the lines, and "folder" alone gets no sign. Any name
    // matching nothing, such as "folder-remote" or "folder-publicshare", gets a ring.
    const QColor ink = FrameColours::Header;
    QPen pen(ink, box.width() * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (name.contains(QLatin1String("lock"))) {
        DrawPadlock(p, box, ink);
    } else if (name.contains(QLatin1String("download"))) {
        // An arrow: a vertical stroke plus two strokes that meet it at the bottom centre.
        p.setPen(pen);
        p.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
        p.drawLine(QPointF(box.left() + box.width() * 0.2, box.center().y()),
                   QPointF(box.center().x(), box.bottom()));
        p.drawLine(QPointF(box.right() - box.width() * 0.2, box.center().y()),
                   QPointF(box.center().x(), box.bottom()));
    } else if (name.contains(QLatin1String("document")) ||
               name.contains(QLatin1String("template"))) {
        p.setPen(pen);
        // Three text lines at 20%, 50% and 80% of the box height.
        for (int i = 0; i < 3; ++i) {
            const qreal y = box.top() + box.height() * (0.2 + 0.3 * i);
            p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
        }
    } else if (name.contains(QLatin1String("video")) || name.contains(QLatin1String("music"))) {
        // A filled play triangle pointing right.
        QPainterPath play;
        play.moveTo(box.left() + box.width() * 0.15, box.top());
        play.lineTo(box.right(), box.center().y());
        play.lineTo(box.left() + box.width() * 0.15, box.bottom());
        play.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(play);
    } else if (name.contains(QLatin1String("picture")) || name.contains(QLatin1String("image"))) {
        // A filled hill outline along the box's bottom edge.
        QPainterPath hills;
        hills.moveTo(box.bottomLeft());
        hills.lineTo(box.left() + box.width() * 0.35, box.top() + box.height() * 0.3);
        hills.lineTo(box.left() + box.width() * 0.6, box.top() + box.height() * 0.65);
        hills.lineTo(box.left() + box.width() * 0.75, box.top() + box.height() * 0.45);
        hills.lineTo(box.bottomRight());
        hills.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(hills);
    } else if (name != QLatin1String("folder")) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(box.width() * 0.1, box.height() * 0.1, -box.width() * 0.1,
                                   -box.height() * 0.1));
    }
}

} // namespace

// Built once on the first call. The default name is first, so the picker lists it first.
const QStringList& StandardFolderIconNames() {
    static const QStringList names = {
        QLatin1String(DefaultFolderIconName), QStringLiteral("folder"),
        QStringLiteral("folder-documents"),   QStringLiteral("folder-download"),
        QStringLiteral("folder-music"),       QStringLiteral("folder-pictures"),
        QStringLiteral("folder-videos"),      QStringLiteral("folder-templates"),
        QStringLiteral("folder-publicshare"), QStringLiteral("folder-remote"),
    };
    return names;
}

// A breadth-first walk: pending is a queue, and each theme's inherits go to its back. visited
// grows only for themes that pass the name checks, so at most kMaxThemes themes are read, and
// names skipped by those checks do not count. Skipped names and repeats do not stop the walk. It
// ends once pending is empty and hicolor has been visited.
QStringList ThemeFolderIconNames(const QStringList& searchPaths, const QString& themeName) {
    QStringList names;
    QSet<QString> seen;
    QStringList pending{themeName};
    QSet<QString> visited;
    while (visited.size() < kMaxThemes) {
        // Every chain ends in the theme all icon loaders fall back on.
        if (pending.isEmpty() && !visited.contains(QStringLiteral("hicolor")))
            pending.append(QStringLiteral("hicolor"));
        if (pending.isEmpty())
            break;
        const QString theme = pending.takeFirst();
        // A name with a separator would lead out of the search paths.
        if (theme.isEmpty() || theme.contains(QLatin1Char('/')) ||
            theme.startsWith(QLatin1Char('.')) || visited.contains(theme))
            continue;
        visited.insert(theme);
        const TThemeIndex index = ReadThemeIndex(searchPaths, theme);
        // A theme with no index.theme adds nothing, and the themes it inherits are not followed.
        if (!index.found)
            continue;
        // Every path may hold part of a theme; the first index.theme says which folders exist.
        for (const QString& folder : index.placesFolders) {
            // A listed folder is searched under every path. Within one folder, files come in name
            // order.
            for (const QString& base : searchPaths) {
                const QDir dir(base + QLatin1Char('/') + theme + QLatin1Char('/') + folder);
                const QFileInfoList files =
                    dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
                for (const QFileInfo& file : files) {
                    const QString name = file.completeBaseName();
                    // Kept only with an icon suffix in any case, a name beginning with "folder"
                    // that IsFolderIconName accepts, and not seen before. A name found in an
                    // earlier theme of the chain is not added again.
                    if (!IsIconFile(file.suffix().toLower()) ||
                        !name.startsWith(QLatin1String("folder")) || !IsFolderIconName(name) ||
                        seen.contains(name))
                        continue;
                    seen.insert(name);
                    names.append(name);
                }
            }
        }
        pending += index.inherits;
    }
    return names;
}

// Example: themeNames {"folder-zip", "folder", "folder-code"} gives the standard names, then
// "folder-code" and "folder-zip", since "folder" is already standard. Names IsFolderIconName
// rejects are dropped.
QStringList FolderIconChoices(const QStringList& themeNames, const QString& current) {
    QStringList choices = StandardFolderIconNames();
    QStringList others;
    for (const QString& name : themeNames)
        if (IsFolderIconName(name) && !choices.contains(name) && !others.contains(name))
            others.append(name);
    // QStringList::sort here is case-sensitive.
    others.sort();
    choices += others;
    // current is added last only when it is valid and not listed, so a saved choice the theme no
    // longer has can still be kept.
    if (IsFolderIconName(current) && !choices.contains(current))
        choices.append(current);
    return choices;
}

// The image holds size * dpr pixels but carries dpr as its ratio, so drawing uses logical units.
// size 48 with dpr 2 gives 96 by 96 pixels painted in a 48-unit space. The layers are the tab, the
// back body, the lower front flap, then the sign in a box at 36%/43% sized 28% by 34% of s.
QImage DrawnFolderIcon(const QString& name, int size, qreal dpr) {
    QImage image(QSize(qRound(size * dpr), qRound(size * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QColor back(0xE0, 0xA8, 0x3A);
    const QColor front(0xF4, 0xC4, 0x5A);
    QPainterPath tab;
    // The tab overlaps the top of the back body, so the two read as one shape.
    tab.addRoundedRect(QRectF(s * 0.06, s * 0.16, s * 0.4, s * 0.2), s * 0.05, s * 0.05);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawPath(tab);
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.24, s * 0.88, s * 0.62), s * 0.06, s * 0.06);
    p.setBrush(front);
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.33, s * 0.88, s * 0.53), s * 0.06, s * 0.06);
    DrawSign(p, name, QRectF(s * 0.36, s * 0.43, s * 0.28, s * 0.34));
    return image;
}

QIcon FolderIcon(const QString& name) {
    // hasThemeIcon only says the name exists in the theme, so the pixmap test below decides.
    if (QIcon::hasThemeIcon(name)) {
        const QIcon themed = QIcon::fromTheme(name);
        // A theme of SVG files without the SVG reader gives icons that draw nothing.
        if (!themed.pixmap(kListIconSize).isNull())
            return themed;
    }
    QIcon drawn;
    // Sizes 16 to 64 at ratio 1, plus the list size at ratio 2, let QIcon pick the nearest for
    // small views, the list and high-density screens.
    for (const int size : {16, 24, 32, 48, 64})
        drawn.addPixmap(QPixmap::fromImage(DrawnFolderIcon(name, size, 1)));
    drawn.addPixmap(QPixmap::fromImage(DrawnFolderIcon(name, kListIconSize, 2)));
    return drawn;
}

// Reads the theme chain from disk each time a picker is built this way.
TFrmIconPicker::TFrmIconPicker(const QString& current, QWidget* owner)
    : TFrmIconPicker(
          FolderIconChoices(ThemeFolderIconNames(QIcon::themeSearchPaths(), QIcon::themeName()),
                            current),
          current, owner) {}

TFrmIconPicker::TFrmIconPicker(const QStringList& names, const QString& current, QWidget* owner)
    : TQVCommForm(owner), m_modal(this) {
    setObjectName(QStringLiteral("FrmIconPicker"));
    // Keeps the current width and sets the height to 380.
    resize(width(), 380);
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lvIcons = new QListWidget(this);
    lvIcons->setObjectName(QStringLiteral("lvIcons"));
    lvIcons->setViewMode(QListView::IconMode);
    lvIcons->setIconSize(QSize(kListIconSize, kListIconSize));
    // Wide enough for the longer standard names on one line.
    lvIcons->setGridSize(QSize(136, 84));
    lvIcons->setTextElideMode(Qt::ElideMiddle);
    lvIcons->setResizeMode(QListView::Adjust);
    lvIcons->setMovement(QListView::Static);
    lvIcons->setWordWrap(true);
    lvIcons->setSelectionMode(QAbstractItemView::SingleSelection);
    // Names that fail IsFolderIconName are skipped even when given directly. current is
    // preselected only if it is in the list, and a repeated current ends on its last copy.
    for (const QString& name : names) {
        if (!IsFolderIconName(name))
            continue;
        auto* item = new QListWidgetItem(FolderIcon(name), name, lvIcons);
        // btnOKClick reads the name from this role, not from the shown text.
        item->setData(Qt::UserRole, name);
        item->setToolTip(name);
        if (name == current)
            lvIcons->setCurrentItem(item);
    }
    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    setTabOrder(lvIcons, btnOK);
    setTabOrder(btnOK, btnCancel);
    // The current item and the selection can change apart; for example, Ctrl-click deselects while
    // the item stays current. OK therefore follows both signals.
    connect(lvIcons, &QListWidget::currentItemChanged, this, &TFrmIconPicker::UpdateOk);
    connect(lvIcons, &QListWidget::itemSelectionChanged, this, &TFrmIconPicker::UpdateOk);
    // A double click can emit both activated and doubleClicked. btnOKClick's check of an already
    // set result makes the second call do nothing.
    connect(lvIcons, &QAbstractItemView::activated, this, &TFrmIconPicker::btnOKClick);
    connect(lvIcons, &QAbstractItemView::doubleClicked, this, &TFrmIconPicker::btnOKClick);
    connect(btnOK, &QPushButton::clicked, this, &TFrmIconPicker::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { m_modal.SetResult(mrCancel); });
    // The state at the start: OK is disabled when nothing is preselected.
    UpdateOk();
}

TFrmIconPicker::~TFrmIconPicker() = default;

void TFrmIconPicker::UpdateOk() {
    const QListWidgetItem* item = lvIcons->currentItem();
    btnOK->setEnabled(item && item->isSelected());
}

void TFrmIconPicker::btnOKClick() {
    const QListWidgetItem* item = lvIcons->currentItem();
    // Ignored without a selected current item, or once a result is set. m_selected is therefore
    // written at most once.
    if (!item || !item->isSelected() || m_modal.Result() != mrNone)
        return;
    m_selected = item->data(Qt::UserRole).toString();
    m_modal.SetResult(mrOk);
}

void TFrmIconPicker::AfterTranslate() {
    // The picker belongs to the settings window and speaks with its OK and Cancel.
    if (const std::unique_ptr<TTransLang> lang = CreateTranslator()) {
        // The local wrapper only reports the settings window's form name to the translator. It
        // lives only for this call.
        class TSettingSection : public TWidgetTransForm {
        public:
            using TWidgetTransForm::TWidgetTransForm;
            QString formName() const override { return QStringLiteral("FrmSetting"); }
        } form(this);
        lang->TranslateForm(form);
    }
    // Set after TranslateForm, so this message replaces whatever the translation put in the title
    // label.
    SetPlainText(lblTitle, Msg_Qv_IconPickerTitle);
    setWindowTitle(Msg_Qv_IconPickerTitle);
    SetTitleLabel(lblTitle);
    const QRect footer = FooterArea();
    // The list fills the space between the top band and the footer, with 8 pixels above and below
    // and 24 on each side.
    lvIcons->setGeometry(24, FrameTopBand + 8, width() - 48, footer.top() - FrameTopBand - 16);
    PlaceFooterButtons({btnOK, btnCancel});
}

void TFrmIconPicker::showEvent(QShowEvent* e) {
    // The base handler runs first. Then the focus moves to the list and the preselected item is
    // scrolled into view.
    TQVCommForm::showEvent(e);
    lvIcons->setFocus();
    if (QListWidgetItem* item = lvIcons->currentItem())
        lvIcons->scrollToItem(item);
}

} // namespace qv
