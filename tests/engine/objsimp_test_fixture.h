#pragma once
// What the protect and unprotect tests share: a real folder in a temporary directory, the Linux
// layer with failures that Linux cannot produce on demand, English messages, and a small file
// standing in for the running program.

#include "engine/MyCommonFuns.h"
#include "engine/Obj_ObjsImp.h"
#include "platform/fake/FakePlatform.h"
#include "settings/obj_MyTransLang.h"
#include "tests/support/FileModes.h"
#include "tests/support/TempDir.h"
#include "tests/support/Trees.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::test {

// FakeFiles that can also refuse to make a folder.
class EngineFiles : public FakeFiles {
public:
    using FakeFiles::FakeFiles;
    std::function<bool(const QString& path)> failMakeFolder;

    bool makeFolder(const QString& path) override {
        if (failMakeFolder && failMakeFolder(path)) {
            inject(EACCES);
            return false;
        }
        return FakeFiles::makeFolder(path);
    }

    bool refuseHold = false;
    bool hold(const QString& folder) override {
        if (refuseHold) {
            inject(EACCES);
            return false;
        }
        return FakeFiles::hold(folder);
    }
};

// A progress view that remembers what it was told and may stop the walk at a given file.
class RecordingView : public IProgressView {
public:
    TObjsImp* engine = nullptr;
    int stopAtFile = 0; // 1-based; 0 never
    int files = 0;
    int starts = 0;
    int finishes = 0;
    QList<bool> stopEnabled;

    void Start(const void*) override { ++starts; }
    void Finish(const void*) override { ++finishes; }
    bool stopWalkerItself = false; // past the engine's StopWork
    void SetFileName(const QString&, qint64) override {
        if (++files != stopAtFile || !engine)
            return;
        if (stopWalkerItself)
            engine->Progress().Stop();
        else
            engine->StopWork();
    }
    void SetFilePercent(quint8) override {}
    void SetTotalPercent(quint8) override {}
    void SetStopEnabled(bool enabled) override { stopEnabled.append(enabled); }
};

class EngineTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // Fills the program-wide message variables with the English catalogue.
        TMyTransLang english(QStringLiteral("6.21"), true, Lang_EN);
    }

    void SetUp() override {
        ASSERT_FALSE(Msg_MFun_FolderHaveEncrypted.isEmpty()) << "English catalogue not loaded";
        program = dir.write("bin/quillvault", "stand-in for the running program\n");
        fake.system.program = program;
        folder = dir.mkdir("F");
        ResetStoreNames();
    }

    TLockInfo Info(const QString& password, int strength, int icon = 1, int copy = 1) const {
        TLockInfo info;
        info.FolderPath = folder;
        info.PswDigest = password;
        info.Strength = strength;
        info.FolderIcon = icon;
        info.ProgramCopy = copy;
        info.PswHint = QStringLiteral("the usual");
        info.Version = QStringLiteral("6.21");
        return info;
    }

    bool Protect(const QString& password, int strength, QStringList& errors,
                 IProgressView* view = nullptr) {
        return engine.Protect(Info(password, strength), errors, view);
    }

    bool Unprotect(const QString& password, int mode, QStringList& errors,
                   IProgressView* view = nullptr) {
        TUnlockParams request;
        request.FolderPath = folder;
        request.Password = password;
        request.Mode = mode;
        return engine.Unprotect(request, errors, view);
    }

    // A folder's usual mix: empty and chunk-edge files, nested folders, a name outside ASCII,
    // an empty folder, and "Desktop.ini", which is not excluded.
    Tree Fill() {
        dir.write("F/notes.txt", "hello\n");
        dir.write("F/empty.bin", "");
        dir.write("F/big.bin", PatternBytes(100000, 3));
        dir.write("F/edge8191.bin", PatternBytes(8191, 4));
        dir.write("F/edge8192.bin", PatternBytes(8192, 5));
        dir.write("F/sub/inner.txt", "inner text");
        dir.write("F/sub/deeper/x.dat", PatternBytes(20000, 6));
        dir.write(QString::fromUtf8("F/naïve résumé.txt"), "accents");
        dir.write("F/Desktop.ini", "the user's own, capital D");
        dir.mkdir("F/emptydir");
        return Snapshot(folder);
    }

    // The data folder under the default names (the exFAT veil when asked).
    QString DataPath(bool exFat = false) const {
        return folder + '/' + DefaultStoreRootName() + '/' + DefaultGuardName() + '/' +
               (exFat ? ExFatVeilName() : DefaultVeilName()) + '/' + DefaultDataName();
    }
    QString StoreRoot() const { return folder + '/' + DefaultStoreRootName(); }

    // Everything, the locked store included; the store root is locked again afterwards.
    Tree SnapshotWithStore() {
        StoreRootAccess access(p, folder);
        return Snapshot(folder);
    }
    Tree DataSnapshot(bool exFat = false) {
        StoreRootAccess access(p, folder);
        return Snapshot(DataPath(exFat));
    }

    // An empty folder F again, whatever a protection left in it.
    void ClearFolder() {
        UnlockAll(folder);
        QDir(folder).removeRecursively();
        dir.mkdir("F");
        ResetStoreNames();
    }
    static void UnlockAll(const QString& path) {
        ::chmod(QFile::encodeName(path).constData(), 0700);
        const QFileInfoList entries = QDir(path).entryInfoList(
            QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo& info : entries)
            UnlockAll(info.filePath());
    }

    Tree WithProgram(Tree tree) const {
        tree[QStringLiteral("quillvault")] = ReadAll(program);
        return tree;
    }

    TempDir dir;
    FakePlatform fake;
    EngineFiles files{*LinuxPlatform().files};
    Platform p{&files, &fake.volumes, &fake.system};
    TObjsImp engine{p};
    QString folder;
    QString program;
};

} // namespace qv::test
