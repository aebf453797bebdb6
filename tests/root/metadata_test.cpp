// What only root may give a file: another owner and group, set-ID bits on them, and trusted
// attributes. A new file written in place of a source must keep them, and its ACL.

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

} // namespace
} // namespace qv
