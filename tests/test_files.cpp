// Files: a save never destroys the old file nor reports a failure as success, reading is bounded
// whatever the file is, and any byte string that names a file works.
#include "Files.h"
#include "SettingsFile.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

int runShell(const QString& script, QString* err = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.insert("ZYRKOLA", ZYRKOLA_BINARY);
    p.setProcessEnvironment(env);
    p.start("/bin/sh", {"-c", script});
    // Generous: a reader that blocked or read without end would take for ever.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
}

Picture henon() {
    Picture p;
    p.kind = 1;
    p.settings.n = 100;
    p.settings.xa = -1.5, p.settings.xe = 1.5, p.settings.ya = -0.5, p.settings.ye = 0.5;
    p.settings.a = 1.4;
    return p;
}

// A valid picture with a chunk after the header that declares nearly 2^31 bytes.
QByteArray pngWithAHugeChunk() {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray png = settingsfile::pngBytes(image, henon());
    const QByteArray chunk("\x7f\xff\xff\xf0"
                           "tEXt"
                           "Zyrkola\0"
                           "abcd",
                           20);
    return png.insert(8 + 25, chunk); // after the signature and the IHDR chunk
}

class FilesTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString file(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
    QByteArray native(const char* name) { return QFile::encodeName(file(name)); }
};

TEST_F(FilesTest, AWriteReplacesTheFileOnlyWhenItSucceeded) {
    ASSERT_TRUE(files::writeAll(native("a"), "old").isEmpty());
    ASSERT_EQ(bytesOf(file("a")), "old");
    chmod(QFile::encodeName(file("a")).constData(), 0640);
    ASSERT_TRUE(files::writeAll(native("a"), "new content").isEmpty());
    EXPECT_EQ(bytesOf(file("a")), "new content");
    struct stat st;
    ASSERT_EQ(stat(native("a").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the permissions of the file it replaced
    // Abandoned: the old file stays, and nothing is left beside it.
    {
        files::SafeFile f(native("a"));
        f.write("half");
    }
    EXPECT_EQ(bytesOf(file("a")), "new content");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a"});
    // Killed between writing and renaming.
    QProcess::execute(QStringLiteral(KILLWRITE_BINARY), {file("a"), "100000"});
    EXPECT_EQ(bytesOf(file("a")), "new content");
    // No folder, a folder as target, and a device that takes nothing.
    EXPECT_EQ(files::writeAll(native("no/such/a"), "x"), "Datei oder Verzeichnis nicht gefunden");
    EXPECT_EQ(files::writeAll(QFile::encodeName(dir.path()), "x"), "Ist ein Verzeichnis");
    EXPECT_EQ(files::writeAll("/dev/full", "x"),
              "Auf dem Gerät ist kein Speicherplatz mehr verfügbar");
    // A link keeps pointing at the file, which gets the new content.
    ASSERT_EQ(symlink("a", native("link").constData()), 0);
    ASSERT_TRUE(files::writeAll(native("link"), "through the link").isEmpty());
    EXPECT_TRUE(QFileInfo(file("link")).isSymLink());
    EXPECT_EQ(bytesOf(file("a")), "through the link");
}

// A temporary file is another process's save in progress unless its owner is provably gone: a
// number of a process that runs no more here (this host, this namespace of process numbers), or
// no write for more than a day.
TEST_F(FilesTest, OnlySavesWhoseOwnerIsGoneAreTidiedAway) {
    const time_t now = ::time(nullptr);
    const QByteArray here = files::SafeFile::origin(), elsewhere = "0123456789abcdef";
    // A process number that runs nowhere here.
    pid_t gone = 1 << 22;
    while (::kill(gone, 0) == 0 || errno != ESRCH)
        --gone;
    const QByteArray dead = QByteArray::number(gone), alive = QByteArray::number(::getpid());
    const struct {
        QByteArray name;
        time_t age;
        bool leftOver;
    } cases[] = {
        {".a.png.zyrkola-" + dead + '-' + here + "-Ab12Cd", 0, true},
        {".a.png.zyrkola-" + alive + '-' + here + "-Ab12Cd", 0, false},
        {".a.png.zyrkola-" + dead + '-' + elsewhere + "-Ab12Cd", 0, false},
        {".a.png.zyrkola-" + dead + '-' + elsewhere + "-Ab12Cd", 2 * 86400, true},
        {".a.png.zyrkola-" + dead + "-Ab12Cd", 600, false}, // of an older version: by age
        {".a.png.zyrkola-" + dead + "-Ab12Cd", 2 * 86400, true},
        {"a.png.zyrkola-" + dead + '-' + here + "-Ab12Cd", 2 * 86400, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files::SafeFile::isLeftOver(c.name, now - c.age, now), c.leftOver)
            << c.name.constData();

    // Saves in progress in another namespace of process numbers, and on a host of another name,
    // into the same folder: a save here leaves theirs alone.
    if (geteuid() != 0 ||
        QProcess::execute(QStringLiteral("unshare"), {"--pid", "--fork", "true"}) != 0)
        GTEST_SKIP() << "namespaces need root and unshare";
    // There the save's process gets a number that runs nothing here.
    const QString far = QStringLiteral("exec 3<&0; echo 400000 > /proc/sys/kernel/ns_last_pid && ");
    for (const QString& shell :
         {far + QStringLiteral("\"$@\" <&3 & wait $!"),
          far + QStringLiteral("hostname elsewhere && \"$@\" <&3 & wait $!")}) {
        QProcess other;
        other.start(QStringLiteral("unshare"),
                    {"--pid", "--uts", "--fork", "--mount-proc", "sh", "-c", shell, "sh",
                     QStringLiteral(KILLWRITE_BINARY), file("theirs"), "1000", "wait"});
        ASSERT_TRUE(other.waitForReadyRead(10000)) << shell.toStdString();
        ASSERT_EQ(other.readLine().trimmed(), "writing");
        ASSERT_TRUE(files::writeAll(native("ours"), "ours").isEmpty());
        other.write("go\n");
        other.closeWriteChannel();
        ASSERT_TRUE(other.waitForFinished(10000));
        EXPECT_EQ(other.exitCode(), 0) << shell.toStdString();
        EXPECT_EQ(bytesOf(file("theirs")), QByteArray(1000, 'x')) << shell.toStdString();
        QFile::remove(file("theirs"));
    }
}

TEST_F(FilesTest, AFullFileSystemLeavesTheOldPictureByteForByte) {
    const QByteArray mountPoint = native("small");
    ASSERT_EQ(mkdir(mountPoint.constData(), 0755), 0);
    if (geteuid() != 0 || mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=40k") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const QString old = file("small/old.png");
    QString err;
    ASSERT_EQ(runShell(QStringLiteral("\"$ZYRKOLA\" --render '%1' --n 100 --size 60x60").arg(old)),
              0);
    const QByteArray before = bytesOf(old);
    ASSERT_GT(before.size(), 100);
    // A larger picture does not fit beside it.
    EXPECT_EQ(runShell(QStringLiteral("\"$ZYRKOLA\" --render '%1' --map 2 --n 900000 --size "
                                      "2000x2000")
                           .arg(old),
                       &err),
              4);
    EXPECT_TRUE(err.contains("kein Speicherplatz")) << err.toStdString();
    EXPECT_EQ(bytesOf(old), before);
    EXPECT_EQ(QDir(dir.filePath("small")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"old.png"});
    umount(mountPoint.constData());
}

TEST_F(FilesTest, ReadingRefusesWhatIsNoSettingsFileAtOnce) {
    QFile huge(file("huge.png"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(pngWithAHugeChunk());
    huge.close();
    ASSERT_EQ(mkfifo(native("fifo").constData(), 0600), 0);
    QFile big(file("big.json"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(settingsfile::Largest + 1, ' '));
    big.close();
    using P = settingsfile::Problem;
    const struct {
        QString path;
        P::Kind kind;
    } cases[] = {{file("huge.png"), P::NotSettings}, {"/dev/zero", P::NotRegular},
                 {"/dev/urandom", P::NotRegular},    {file("fifo"), P::NotRegular},
                 {dir.path(), P::NotRegular},        {file("big.json"), P::TooLarge},
                 {file("missing"), P::CannotOpen}};
    for (const auto& c : cases) {
        Picture p;
        EXPECT_EQ(settingsfile::read(c.path, p).kind, c.kind) << c.path.toStdString();
    }
    // The program itself, as a user gives it such files: refused, not waited for.
    for (const QString& path : {file("huge.png"), QStringLiteral("/dev/zero"), file("fifo")}) {
        QString err;
        EXPECT_EQ(runShell(QStringLiteral("\"$ZYRKOLA\" --render '%1' --settings '%2'")
                               .arg(file("out.png"), path),
                           &err),
                  2)
            << path.toStdString() << err.toStdString();
    }
}

TEST_F(FilesTest, PngTextsOfEveryKindAreFound) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Qt writes a long Latin-1 text compressed (zTXt), other text as iTXt.
    for (const QString& text :
         {QString(300, 'a'), QStringLiteral("ä") + QString(300, 'b'), QStringLiteral("Ω")}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setText("Zyrkola", text);
        ASSERT_TRUE(writer.write(image));
        QFile f(file("t.png"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(buffer.data());
        f.close();
        const files::Read r = files::pngText(native("t.png"), "Zyrkola", 1 << 20);
        EXPECT_EQ(r.status, files::Read::Ok);
        EXPECT_EQ(QString::fromUtf8(r.data), text);
        EXPECT_TRUE(files::pngText(native("t.png"), "Other", 1 << 20).data.isEmpty());
        // A text longer than the limit counts as none.
        if (text.size() > 100) {
            EXPECT_TRUE(files::pngText(native("t.png"), "Zyrkola", 100).data.isEmpty());
        }
    }
}

TEST_F(FilesTest, ANameThatIsNoUtf8WorksFromTheCommandLine) {
    QString err;
    const QString script = QStringLiteral("cd '%1' && name=$(printf 'n\\377\\376.png') && "
                                          "\"$ZYRKOLA\" --render \"$name\" --map 1 --n 1000 && "
                                          "\"$ZYRKOLA\" --render copy.png --settings \"$name\" && "
                                          "test -f \"$name\" && test \"$(ls | wc -l)\" = 2");
    EXPECT_EQ(runShell(script.arg(dir.path()), &err), 0) << err.toStdString();
}

} // namespace
