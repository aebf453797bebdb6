// What only root may give a file: another owner and group, set-ID bits on them, and trusted
// attributes. A new file written in place of a source must keep them, and its ACL.

#include "engine/Obj_ObjsImp.h"
#include "platform/Platform.h"
#include "tests/root/RootSupport.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qv {
namespace {

using test::FindTool;
using test::RunTool;
using test::TempDir;

// The ACL entries of path, without the header that names the file and its owner.
QString AclOf(const QString& path) {
    QString out;
    RunTool(FindTool("getfacl"), {"--omit-header", "--numeric", path}, &out);
    return out;
}

TEST(RootMetadata, OwnerGroupSetIdBitsAclAndTrustedAttributesSurvive) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    if (FindTool("setfacl").isEmpty())
        GTEST_SKIP() << "setfacl is not installed (acl)";
    IFiles& files = *LinuxPlatform().files;
    TempDir dir;
    const QString source = dir.write("source", "old");
    const QByteArray src = QFile::encodeName(source);
    ASSERT_EQ(::chown(src.constData(), 4321, 5432), 0);
    QString output;
    if (!RunTool(FindTool("setfacl"), {"-m", "u:1234:rw-,g:2345:r--", source}, &output))
        GTEST_SKIP() << "no ACLs on this file system: " << output.toStdString();
    ASSERT_EQ(::setxattr(src.constData(), "trusted.origin", "t", 1, 0), 0);
    // Set last: chown and ACL changes may clear set-ID bits.
    ASSERT_EQ(::chmod(src.constData(), 06750), 0);
    struct stat before;
    ASSERT_EQ(::stat(src.constData(), &before), 0);

    const QString target = dir.file("target");
    auto file = files.createUnnamed(target);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->write("new", 3), 3);
    ASSERT_TRUE(files.copyMetadata(source, *file)) << files.lastErrorText().toStdString();
    ASSERT_TRUE(file->publish(target));
    ASSERT_TRUE(file->close());

    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &after), 0);
    EXPECT_EQ(after.st_uid, uid_t(4321));
    EXPECT_EQ(after.st_gid, gid_t(5432));
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_mode & 06000, mode_t(06000));
    EXPECT_EQ(AclOf(target), AclOf(source));
    EXPECT_TRUE(AclOf(target).contains("user:1234:rw-"));
    char value[8] = {};
    EXPECT_EQ(
        ::getxattr(QFile::encodeName(target).constData(), "trusted.origin", value, sizeof value),
        1);
    EXPECT_EQ(value[0], 't');
}

// Through a whole protection and unprotection, at the levels that rewrite or change files, a
// file given away by root keeps its owner, group, set-ID bits and ACL.
TEST(RootMetadata, ProtectionRoundTripKeepsOwnerSetIdBitsAndAcl) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    if (FindTool("setfacl").isEmpty())
        GTEST_SKIP() << "setfacl is not installed (acl)";
    for (const int strength : {1, 2}) {
        SCOPED_TRACE(strength);
        TempDir dir;
        const QString program = dir.write("bin/quillvault", "stand-in\n");
        test::ProgramStandIn system(program);
        Platform p{LinuxPlatform().files, LinuxPlatform().volumes, &system};
        const QString folder = dir.mkdir("F");
        const QString file = dir.write("F/tool", "#!/bin/sh\necho hi\n");
        const QByteArray path = QFile::encodeName(file);
        ASSERT_EQ(::chown(path.constData(), 4321, 5432), 0);
        QString output;
        if (!RunTool(FindTool("setfacl"), {"-m", "u:1234:rw-", file}, &output))
            GTEST_SKIP() << "no ACLs on this file system: " << output.toStdString();
        ASSERT_EQ(::chmod(path.constData(), 04750), 0);
        struct stat before;
        ASSERT_EQ(::stat(path.constData(), &before), 0);
        const QString aclBefore = AclOf(file);

        TObjsImp engine(p);
        TLockInfo info;
        info.FolderPath = folder;
        info.PswDigest = QStringLiteral("pw");
        info.Strength = strength;
        info.Version = QStringLiteral("6.21");
        QStringList errors;
        ASSERT_TRUE(engine.Protect(info, errors, nullptr));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        TUnlockParams request;
        request.FolderPath = folder;
        request.Password = QStringLiteral("pw");
        request.Mode = UM_Complete;
        ASSERT_TRUE(engine.Unprotect(request, errors, nullptr));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();

        struct stat after;
        ASSERT_EQ(::stat(path.constData(), &after), 0);
        EXPECT_EQ(after.st_uid, uid_t(4321));
        EXPECT_EQ(after.st_gid, gid_t(5432));
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(AclOf(file), aclBefore);
        EXPECT_EQ(test::ReadAll(file), QByteArray("#!/bin/sh\necho hi\n"));
    }
}

} // namespace
} // namespace qv
