/*
 * Writes and copies files by way of a temporary file that takes the target's name only once it is
 * complete. The public functions differ in how they fill that file; Writer does the rest in a
 * fixed order: look at the target, create the temporary, fill it, flush it to disk, compare sizes,
 * close, rename. Failures travel through errno until they are turned into text, so the system call
 * that failed must be the last one before errno is read.
 */
#include "settings/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvar::settings {

namespace {

QString errnoText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

// Owns one descriptor and closes it on every way out; it cannot be copied, since two owners would
// close the same number twice.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    // close() can report a failed write of an NFS or FUSE file.
    bool close()
    {
        // The member is cleared before the call, so the destructor does not close the number again
        // even when close() fails; by then it could belong to another file.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Writes all n bytes or returns false with errno set. A write may take only a part: if 60 of 100
// bytes go out, p moves on by 60 and the loop continues with the 40 left.
bool writeAll(int fd, const char *p, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied for the caller's message.
            if (w == 0)
                errno = EIO;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

// Where the target's name stands: none, a regular file, or something that
// is not ours to replace.
enum class Standing { None, File, Link, Other };

Standing standing(const QByteArray &path, int *err)
{
    struct stat st;
    // lstat looks at the name itself; stat would follow a link and report the file behind it.
    if (::lstat(path.constData(), &st) != 0) {
        *err = errno;
        return errno == ENOENT ? Standing::None : Standing::Other;
    }
    if (S_ISLNK(st.st_mode))
        return Standing::Link;
    if (!S_ISREG(st.st_mode)) {
        *err = EISDIR;
        return Standing::Other;
    }
    return Standing::File;
}

// State of one write. temp is empty except while a temporary file exists, and fail() relies on
// that to know whether there is something to remove.
struct Writer {
    QByteArray target;
    QByteArray dir;
    QByteArray temp;
    QString *error;

    SafeWrite fail(const QString &why)
    {
        if (!temp.isEmpty())
            ::unlink(temp.constData());
        if (error)
            *error = why;
        return SafeWrite::Failed;
    }
    SafeWrite failErrno() { return fail(errnoText(errno)); }

    // A new temporary file beside the target: exclusive, never a link.
    int openTemp()
    {
        // Only a name already taken is worth another try; other errors return at once, with errno
        // left for failErrno().
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QByteArray name = dir + "/.zelvar-"
                + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
            // The file must sit in the target's own directory, because a rename works only within
            // one filesystem. The mode 0666 is narrowed by the process's umask.
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                temp = name;
                return fd;
            }
            if (errno != EEXIST)
                return -1;
        }
        return -1;
    }

    // The temporary file, complete and on disk, takes the target's name.
    SafeWrite place(bool replace)
    {
        if (replace) {
            if (::rename(temp.constData(), target.constData()) != 0)
                return failErrno();
        } else {
            // Neither call replaces a name that is there (a link, or a file
            // that appeared since the check), and neither follows it.
            int rc = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
            // Some filesystems or kernels lack the no-replace rename. A hard link also fails when
            // the name exists, so it stands in, and the temporary name is then removed.
            if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
                rc = ::link(temp.constData(), target.constData());
                if (rc == 0)
                    ::unlink(temp.constData());
            }
            if (rc != 0) {
                const int e = errno;
                if (e == EEXIST) {
                    // Removes the temporary file and empties *error; the returned value alone
                    // tells the caller what happened.
                    fail(QString());
                    return SafeWrite::TargetAppeared;
                }
                errno = e;
                return failErrno();
            }
        }
        temp.clear();
        // The new name itself must reach the disk too.
        Fd d(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (d.get() >= 0)
            ::fsync(d.get());
        return SafeWrite::Done;
    }

    // Runs the whole sequence. fill gets the open descriptor and must set written to the bytes it
    // wrote and expected to the bytes there should be, or return false with a reason.
    template<class Fill>
    SafeWrite write(bool replace, Fill &&fill)
    {
        int err = 0;
        switch (standing(target, &err)) {
        case Standing::Link:
            return SafeWrite::TargetIsLink;
        case Standing::Other:
            return fail(errnoText(err));
        case Standing::File:
            if (!replace) {
                if (error)
                    error->clear();
                return SafeWrite::TargetAppeared;
            }
            break;
        case Standing::None:
            // If a file appears under the name after this check, it is kept and the result is
            // TargetAppeared, even when the caller allowed replacing.
            replace = false; // a new file: created exclusively
            break;
        }
        Fd fd(openTemp());
        if (fd.get() < 0)
            return failErrno();
        qint64 written = 0;
        qint64 expected = 0;
        QString why;
        if (!fill(fd.get(), &written, &expected, &why))
            return fail(why);
        // The data must be on disk before the rename, or a crash could leave the target's name on
        // an incomplete file.
        if (::fsync(fd.get()) != 0)
            return failErrno();
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            return failErrno();
        // Compares the size the filesystem reports as well as the filler's own count, so a short
        // file never takes the target's name.
        if (st.st_size != expected || written != expected)
            return fail(QStringLiteral("the copy has %1 bytes instead of %2").arg(qint64(st.st_size)).arg(expected));
        if (!fd.close())
            return failErrno();
        return place(replace);
    }
};

Writer writerFor(const QString &path, QString *error)
{
    const QFileInfo fi(path);
    return {QFile::encodeName(fi.absoluteFilePath()), QFile::encodeName(fi.absolutePath()), {}, error};
}

// A file may be a link its owner made: its target is replaced, as it
// always was.
QString resolvedTarget(const QString &path)
{
    const QFileInfo fi(path);
    // exists() follows the link, so a dangling one keeps its own path, and write() then refuses it
    // as TargetIsLink.
    return fi.isSymLink() && fi.exists() ? fi.canonicalFilePath() : path;
}

} // namespace

SafeWrite writeFileSafely(const QString &path, const SafeFill &fill, QString *error)
{
    Writer w = writerFor(resolvedTarget(path), error);
    return w.write(true, [&](int fd, qint64 *written, qint64 *expected, QString *why) {
        QFile out;
        // The handle stays open after out is gone, because Writer still has to sync, measure and
        // close it.
        if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            *why = out.errorString();
            return false;
        }
        if (!fill(&out, why))
            return false;
        // Without the flush, bytes still in QFile's buffer would be missing from the size check.
        // The error test also catches a failed write that fill did not report. The final position
        // counts as the size, so fill must finish at the end of its output.
        if (!out.flush() || out.error() != QFileDevice::NoError) {
            *why = out.errorString();
            return false;
        }
        *written = *expected = out.pos();
        return true;
    });
}

SafeWrite writeFileSafely(const QString &path, const QByteArray &data, QString *error)
{
    Writer w = writerFor(resolvedTarget(path), error);
    return w.write(true, [&](int fd, qint64 *written, qint64 *expected, QString *why) {
        *expected = data.size();
        if (!writeAll(fd, data.constData(), data.size())) {
            *why = errnoText(errno);
            return false;
        }
        *written = data.size();
        return true;
    });
}

SafeWrite copyFileSafely(const QString &source, const QString &target, bool replace, QString *error)
{
    Fd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        if (error)
            *error = errnoText(errno);
        return SafeWrite::Failed;
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error)
            *error = S_ISREG(st.st_mode) ? errnoText(errno) : QStringLiteral("not a file: ") + source;
        return SafeWrite::Failed;
    }
    // The target is not resolved here, unlike in writeFileSafely, so a link in its place ends the
    // copy with TargetIsLink.
    Writer w = writerFor(target, error);
    return w.write(replace, [&](int fd, qint64 *written, qint64 *expected, QString *why) {
        *expected = st.st_size;
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer.data(), size_t(buffer.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *why = errnoText(errno);
                return false;
            }
            if (n == 0)
                break;
            if (!writeAll(fd, buffer.constData(), n)) {
                *why = errnoText(errno);
                return false;
            }
            *written += n;
        }
        // The source must not have changed size while it was read.
        struct stat now;
        // Both the size now and the bytes read must equal the size at the start: a file of 100
        // bytes that grew to 120 meanwhile is refused, and the temporary copy is removed.
        if (::fstat(in.get(), &now) != 0 || now.st_size != st.st_size || *written != st.st_size) {
            *why = QStringLiteral("the source changed while it was copied");
            return false;
        }
        return true;
    });
}

} // namespace zelvar::settings
