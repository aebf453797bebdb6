#include "engine/UnprotectModes.h"

#include "engine/MyCommonFuns.h"
#include "engine/Obj_DiskHideLock.h"
#include "engine/VirtualDrive.h"
#include "settings/obj_MyTransLang.h"

#include <QLocale>
#include <QScopeGuard>
#include <cmath>
#include <exception>
#include <optional>

namespace qv {

namespace {

void Report(const TUnprotectUi& ui, const QString& text) {
    if (ui.report)
        ui.report(text);
    else
        InfoBox(text);
}

// Protect with a copy of info under the folder and the plain password; Protect's lines go to
// lines. Protect cuts both to their fields when it builds the record: cut here, a path outside
// the code page would name another folder.
bool ReprotectInto(TObjsImp& engine, const QString& folder, const QString& password,
                   IProgressView* view, const TLockInfo& info, QStringList& lines) {
    TLockInfo again = info;
    again.FolderPath = folder;
    again.PswDigest = password;
    return engine.Protect(again, lines, view);
}

bool RunTemporary(TObjsImp& engine, const TUnprotectUi& ui, const TUnprotectSession& session,
                  QStringList& errors, IProgressView* view) {
    int answer = RA_Reprotect;
    // An error while the folder is open must not leave it open: it is protected again first.
    std::exception_ptr failure;
    // Kept past Close: it hears when the folder is safe again.
    std::unique_ptr<IReprotectPrompt> prompt;
    try {
        prompt = ui.makeReprotectPrompt();
        if (prompt) {
            prompt->Open(session.Folder);
            answer = WaitForReprotectPrompt(*prompt, ui.idle);
            prompt->Close();
        }
    } catch (...) {
        failure = std::current_exception();
        answer = RA_Reprotect;
    }
    if (answer != RA_Cancel) {
        QStringList lines;
        engine.SetStoreLockedHook([&prompt] {
            if (prompt)
                prompt->StoreLocked();
        });
        const auto unhook = qScopeGuard([&engine] { engine.SetStoreLockedHook({}); });
        const bool done =
            ReprotectInto(engine, session.Folder, session.TypedPassword, view, session.Info, lines);
        errors.append(lines);
        // The user believes the folder protected again; it is not, and must be told.
        if (!done)
            errors.append(Msg_FailToLock);
    }
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

bool RunVirtualDrive(TObjsImp& engine, const Platform& p, IDrives& drives, const TUnprotectUi& ui,
                     const TUnprotectSession& session, QStringList& errors, IProgressView* view) {
    bool shown = false;
    std::exception_ptr failure;
    // Kept past Close: it hears when the data is safe again.
    std::unique_ptr<IFolderWindow> window;
    bool driveGone = false;
    try {
        // Neither a mount nor a link reaches the data folder through a locked store root.
        StoreRootAccess access(p, session.Folder);
        TDiskHideLock hideLock(*p.files, drives);
        MappedDrive drive(drives, hideLock, session.DataFolder);
        if (drive.Mapped()) {
            window = ui.makeFolderWindow();
            if (window && window->Open(drive.Path())) {
                shown = true;
                WaitWhileOpen(*window, ui.idle);
                window->Close();
            }
        }
        if (!drive.Unmap() && drive.Mapped())
            errors.append(
                QString(Msg_Qv_DriveNotRemoved).arg(drive.Path(), drives.lastErrorText()));
        else
            driveGone = true;
    } catch (...) {
        // The drive went with its scope; the files are encrypted again all the same.
        failure = std::current_exception();
    }
    if (!shown && !failure)
        Report(ui, Msg_CannotOpenInVirtualDisk);
    // As a protect does: the store is locked before the encryption, which may take long, the
    // walk reaching the data through the folder above it. A drive still there reaches the data
    // the other way, so the store is then locked only after the walk, by the unprotect.
    std::optional<HeldFolder> held;
    if (session.Info.Strength != EM_Hide)
        held.emplace(*p.files, ParentFolder(session.DataFolder));
    if (driveGone && (!held || held->held()) && LockStoreRoot(p, session.Folder) && window)
        window->StoreLocked();
    if (session.Info.Strength != EM_Hide) {
        const QStringList plain =
            engine.EncryptFolder(session.DataFolder, session.Info.Strength, session.Password, view);
        if (!plain.isEmpty())
            errors.append(FilesFailedLine(plain));
    }
    if (failure)
        std::rethrow_exception(failure);
    return shown;
}

} // namespace

void InstallUnprotectModes(TObjsImp& engine, const Platform& p, const TUnprotectUi& ui) {
    if (ui.makeReprotectPrompt) {
        engine.SetTemporaryHandler(
            [ui](TObjsImp& e, const TUnprotectSession& session, QStringList& errors,
                 IProgressView* view) { return RunTemporary(e, ui, session, errors, view); });
    } else {
        engine.SetTemporaryHandler({});
    }
    IDrives* drives = ui.drives.value_or(p.drives);
    if (ui.makeFolderWindow && drives) {
        engine.SetExploreHandler([p, drives, ui](TObjsImp& e, const TUnprotectSession& session,
                                                 QStringList& errors, IProgressView* view) {
            return RunVirtualDrive(e, p, *drives, ui, session, errors, view);
        });
    } else {
        engine.SetExploreHandler({});
    }
}

bool Reprotect(TObjsImp& engine, const QString& folder, const QString& password,
               IProgressView* view, const TLockInfo& info, QString& errorText) {
    QStringList lines;
    const bool done = ReprotectInto(engine, folder, password, view, info, lines);
    errorText = lines.join(QStringLiteral("\r\n"));
    return done;
}

QString FilesFailedLine(const QStringList& names) {
    QString line = Msg_MFun_BelowFilesFail + '\r';
    for (const QString& name : names)
        line += name + QStringLiteral("\r\n");
    return line;
}

// ---------------------------------------------------------------------------------------------

bool VersionHundredths(const QString& text, qint64& hundredths) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    // Records carry a point; the user's own number format is accepted as well.
    double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::system().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > 1e15)
        return false;
    // 6.21 is 620.99999... in binary; the margin keeps it 621.
    const double scaled = value * 100.0;
    hundredths = qint64(scaled < 0 ? std::ceil(scaled - 1e-7) : std::floor(scaled + 1e-7));
    return true;
}

bool VersionAllowsUnprotect(const QString& recorded, const QString& own) {
    qint64 folder = 0;
    qint64 program = 0;
    if (!VersionHundredths(recorded, folder) || !VersionHundredths(own, program))
        folder = program = 0;
    return folder <= program;
}

QString VersionRefusedText(const QString& recorded, const QString& own) {
    QString text = Msg_ShouldNotUnprtectWithOldVersion;
    for (const QString& value : {recorded, own}) {
        const qsizetype at = text.indexOf(QStringLiteral("%s"));
        if (at < 0)
            break;
        text.replace(at, 2, value);
    }
    return text;
}

} // namespace qv
