#pragma once
// Windows with the program's look: one shared set of colours and control styles, handed to
// every control the window has, and the caption buttons the window's frame shows.

#include "app/gui/Obj_CommLangForm.h"

#include <QFlags>
#include <QPalette>
#include <QString>

namespace qv {

// A control whose "Tag" property holds this keeps the platform's look.
inline constexpr int SkinExcludedTag = 99;

// The look shared by windows: their palette and the style of their controls.
class TSkinData {
public:
    TSkinData();
    const QPalette& Palette() const { return m_palette; }
    const QString& StyleSheet() const { return m_styleSheet; }
    // The skin objects of the main window, which the smaller windows use too.
    static TSkinData* MainSkin();

private:
    QPalette m_palette;
    QString m_styleSheet;
};

enum TBorderIcon { biSystemMenu = 0x1, biMinimize = 0x2, biMaximize = 0x4 };
Q_DECLARE_FLAGS(TBorderIcons, TBorderIcon)
Q_DECLARE_OPERATORS_FOR_FLAGS(TBorderIcons)

class TCommSkinLangForm : public TCommLangForm {
    Q_OBJECT
public:
    // Without skin data the window makes its own. Drag by the body is on.
    explicit TCommSkinLangForm(QWidget* owner = nullptr, TSkinData* skinData = nullptr,
                               Qt::WindowFlags flags = {});
    ~TCommSkinLangForm() override;

    TSkinData* SkinData() const { return m_skin; }
    // Caption buttons of the window's frame; the close button alone here.
    virtual TBorderIcons SkinBorderIcons() const { return biSystemMenu; }
    // Gives the skin to every control the window has now, except those tagged out.
    void ApplySkin();
    // Whether the skin reaches w.
    static bool TakesSkin(const QWidget* w);

protected:
    bool event(QEvent* e) override;
    // Shows the buttons SkinBorderIcons names; on a platform frame, through its flags.
    virtual void ApplyBorderIcons();

private:
    TSkinData* m_skin;
    std::unique_ptr<TSkinData> m_ownSkin;
    bool m_skinned = false;
};

} // namespace qv
