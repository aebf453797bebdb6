/*
 * Lets a language object translate a window made of Qt widgets. TTransLang::TranslateForm talks to
 * a TWidgetTransForm that holds the window through a QPointer, so each of its methods does
 * nothing, or gives an empty or null result, once the window is gone. findComponent looks up a
 * descendant by object name and wraps it in a TObjectTransComponent. Each setter of that component
 * picks what to change from the object's Qt class, found with qobject_cast, and returns false when
 * the class does not fit the property. TranslateWidget builds the form on the stack just for one
 * TranslateForm call.
 */
#include "app/gui/FormTranslator.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

namespace qv {

namespace {

// Sets the plain text of a memo; false for anything else.
bool SetMemoText(QObject* object, const QString& value) {
    // QPlainTextEdit and QTextEdit are separate classes, so each needs its own cast; setPlainText
    // keeps any markup in the value from being rendered.
    if (auto* memo = qobject_cast<QPlainTextEdit*>(object)) {
        memo->setPlainText(value);
        return true;
    }
    if (auto* memo = qobject_cast<QTextEdit*>(object)) {
        memo->setPlainText(value);
        return true;
    }
    return false;
}

// The tab widget showing page, and the page's index there.
QTabWidget* TabOf(QWidget* page, int& index) {
    // A QTabWidget keeps its pages in an internal QStackedWidget, so a tab page's parent is that
    // stack and the stack's parent is the tab widget; a page of some other stack gets index -1 and
    // a null result.
    QWidget* stack = page->parentWidget();
    auto* tabs = stack && qobject_cast<QStackedWidget*>(stack)
                     ? qobject_cast<QTabWidget*>(stack->parentWidget())
                     : nullptr;
    index = tabs ? tabs->indexOf(page) : -1;
    return index >= 0 ? tabs : nullptr;
}

// The checks run from the most specific kind to the most general; a popup QMenu is itself a
// window, so catching it before the window branch makes it set the menu title and not a window
// title.
bool SetCaption(QObject* object, const QString& value) {
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(value);
        return true;
    }
    if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setText(value);
        return true;
    }
    if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(value);
        return true;
    }
    if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(value);
        return true;
    }
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(value);
        return true;
    }
    if (SetMemoText(object, value))
        return true;
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return false;
    int index = -1;
    // Tab pages are checked before windows, so a page gets its tab text and its own window title
    // is left alone.
    if (QTabWidget* tabs = TabOf(widget, index)) {
        tabs->setTabText(index, value);
        return true;
    }
    // A docked QDockWidget is not a window, so it is matched by its type.
    if (widget->isWindow() || qobject_cast<QDockWidget*>(widget)) {
        widget->setWindowTitle(value);
        return true;
    }
    return false;
}

bool SetText(QObject* object, const QString& value) {
    if (auto* edit = qobject_cast<QLineEdit*>(object)) {
        edit->setText(value);
        return true;
    }
    if (SetMemoText(object, value))
        return true;
    // A combo box that is not editable has no edit text to set, so it falls through to false.
    if (auto* combo = qobject_cast<QComboBox*>(object); combo && combo->isEditable()) {
        combo->setEditText(value);
        return true;
    }
    return false;
}

bool SetHint(QObject* object, const QString& value) {
    // Widgets are tried first; a QAction is not a QWidget, so it needs its own branch.
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        widget->setToolTip(value);
        return true;
    }
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setToolTip(value);
        return true;
    }
    return false;
}

// A writable text property called name, or name with its first letter in lower case.
bool SetNamedProperty(QObject* object, const QString& name, const QString& value) {
    // An empty name is rejected before lowered[0] is read.
    if (name.isEmpty())
        return false;
    const QMetaObject* meta = object->metaObject();
    QString lowered = name;
    // For example "WordWrap" is tried as "WordWrap" and then as "wordWrap"; a name already in
    // lower case is simply looked up twice.
    lowered[0] = lowered[0].toLower();
    for (const QString& candidate : {name, lowered}) {
        const int index = meta->indexOfProperty(candidate.toLatin1().constData());
        if (index < 0)
            continue;
        QMetaProperty property = meta->property(index);
        // Only a writable property of type QString is written, and the first candidate that
        // qualifies wins; a candidate of another type or a read-only one lets the loop try the
        // next.
        if (property.isWritable() && property.metaType().id() == QMetaType::QString)
            return property.write(object, value);
    }
    return false;
}

// Widgets take the window's family by inheritance; only one with a family of its own needs it
// set. Its font then keeps what the widget itself chose and goes on inheriting the rest (the
// size above all), so a later language with another size still reaches it.
void SetFamily(QWidget* widget, const QString& family) {
    // An early return covers a widget that already shows the family, for example through
    // inheritance from its window.
    QFont font = widget->font();
    if (font.family() == family)
        return;
    // Bits that the parent's font also carries are dropped, so that what the widget only inherited
    // is not pinned to it.
    uint own = font.resolveMask();
    // A window does not inherit from a parent, so every bit it has is kept.
    if (QWidget* parent = widget->isWindow() ? nullptr : widget->parentWidget())
        own &= ~parent->font().resolveMask();
    font.setFamily(family);
    font.setResolveMask(own | QFont::FamilyResolved | QFont::FamiliesResolved);
    widget->setFont(font);
}

// An action's font is set in full; no inheritance mask is kept here.
void SetFamily(QAction* action, const QString& family) {
    QFont font = action->font();
    if (font.family() == family)
        return;
    font.setFamily(family);
    action->setFont(font);
}

// Wraps one object from the window's tree, which it does not own; each setter returns false when
// that object's class cannot take the property, which lets the language object tell the case
// apart.
class TObjectTransComponent : public ITransComponent {
public:
    explicit TObjectTransComponent(QObject* object) : m_object(object) {}

    bool setColumnCaptions(const QStringList& items) override {
        // QTableWidget is also a QAbstractItemView, so it is checked first so that it gets header
        // items of its own.
        if (auto* table = qobject_cast<QTableWidget*>(m_object)) {
            // A table widget shows numbers until a column has a header item of its own.
            const int count = qMin<int>(items.size(), table->columnCount());
            for (int k = 0; k < count; ++k) {
                if (QTableWidgetItem* item = table->horizontalHeaderItem(k))
                    item->setText(items[k]);
                else
                    table->setHorizontalHeaderItem(k, new QTableWidgetItem(items[k]));
            }
            return true;
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(m_object)) {
            QAbstractItemModel* model = view->model();
            // A view with no model has no headers to set.
            if (!model)
                return false;
            const int count = qMin<int>(items.size(), model->columnCount());
            for (int k = 0; k < count; ++k)
                model->setHeaderData(k, Qt::Horizontal, items[k]);
            return true;
        }
        if (qobject_cast<QMenuBar*>(m_object) || qobject_cast<QMenu*>(m_object)) {
            // Both classes are widgets, so the cast to QWidget holds; separators added to a menu
            // are actions too and take a place in the list.
            const QList<QAction*> actions = static_cast<QWidget*>(m_object)->actions();
            const int count = qMin<int>(items.size(), actions.size());
            for (int k = 0; k < count; ++k)
                actions[k]->setText(items[k]);
            return true;
        }
        return false;
    }

    bool setPanelTexts(const QStringList& items) override {
        auto* bar = qobject_cast<QStatusBar*>(m_object);
        if (!bar)
            return false;
        // Only labels that are direct children count, taken in the status bar's child order;
        // nested labels are skipped.
        const QList<QLabel*> panels =
            bar->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        const int count = qMin<int>(items.size(), panels.size());
        for (int k = 0; k < count; ++k)
            panels[k]->setText(items[k]);
        return true;
    }

    bool setComboItems(const QStringList& items) override {
        auto* combo = qobject_cast<QComboBox*>(m_object);
        if (!combo)
            return false;
        // A language change keeps the choice already made.
        const int current = combo->currentIndex();
        combo->clear();
        combo->addItems(items);
        if (current >= 0 && current < combo->count())
            combo->setCurrentIndex(current);
        return true;
    }

    bool addToGeometry(const QString& property, int amount) override {
        auto* widget = qobject_cast<QWidget*>(m_object);
        if (!widget)
            return false;
        // The amount may be negative; for example "Width" with 20 on a widget 100 wide makes it
        // 120 wide.
        if (property == QLatin1String("Width"))
            widget->resize(widget->width() + amount, widget->height());
        else if (property == QLatin1String("Left"))
            widget->move(widget->x() + amount, widget->y());
        else
            return false;
        return true;
    }

    bool setTextProperty(const QString& property, const QString& value) override {
        // These three names are compared with their case; any other name goes on to the property
        // lookup, which also tries a lower-case first letter.
        if (property == QLatin1String("Caption"))
            return SetCaption(m_object, value);
        if (property == QLatin1String("Text"))
            return SetText(m_object, value);
        if (property == QLatin1String("Hint"))
            return SetHint(m_object, value);
        return SetNamedProperty(m_object, property, value);
    }

    bool setFontFamily(const QString& family) override {
        if (auto* widget = qobject_cast<QWidget*>(m_object)) {
            SetFamily(widget, family);
            return true;
        }
        if (auto* action = qobject_cast<QAction*>(m_object)) {
            SetFamily(action, family);
            return true;
        }
        return false;
    }

private:
    QObject* m_object;
};

} // namespace

TWidgetTransForm::TWidgetTransForm(QWidget* window) : m_window(window) {}

QString TWidgetTransForm::formName() const {
    return m_window ? m_window->objectName() : QString();
}

// Only the window's font is changed; children inherit family and size from it, apart from those
// that SetFamily gave a family of their own.
void TWidgetTransForm::setFormFont(const QString& family, int pointSize) {
    if (!m_window)
        return;
    QFont font = m_window->font();
    font.setFamily(family);
    font.setPointSize(pointSize);
    m_window->setFont(font);
}

void TWidgetTransForm::setFormCaption(const QString& text) {
    if (m_window)
        m_window->setWindowTitle(text);
}

std::unique_ptr<ITransComponent> TWidgetTransForm::findComponent(const QString& name) {
    // findChild with an empty name would match any object, so an empty name is refused here.
    if (!m_window || name.isEmpty())
        return nullptr;
    // The search is recursive and takes the first object with that name.
    QObject* object = m_window->findChild<QObject*>(name);
    if (!object)
        return nullptr;
    return std::make_unique<TObjectTransComponent>(object);
}

bool TranslateWidget(TTransLang& lang, QWidget* window) {
    TWidgetTransForm form(window);
    return lang.TranslateForm(form);
}

} // namespace qv
