// Files created 0644 and held with flock while written. Leaves out mandatory
// locking: programs that do not ask flock are not kept out.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <cerrno>

#include "linux/posix/posix_files.h"
#include "linux/posix/posix_io.h"

namespace vtrl::posix {
namespace {

class PosixFile : public platform::File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override {
        // Closing drops the lock too.
        close(fd_);
    }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    std::size_t Write(const void* data, std::size_t size) override {
        // The caller sees a shortfall.
        return WriteAll(fd_, data, size);
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<platform::File> PosixFileSystem::CreateAlways(const std::string& path) {
    // Opened without truncation first: a file another writer holds is left as
    // it is. Only a regular file is written: a FIFO planted at the path would
    // hold the program in the open, a device would take the picture. Nor is
    // a link at the path followed: a capture writes into its folder only.
    bool notRegular = false;
    const int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0644, notRegular);
    if (fd < 0) return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
}

platform::PathStyle PosixFileSystem::Paths() const { return PosixPaths(); }

platform::FileSystem::NewFile PosixFileSystem::CreateNew(const std::string& path) {
    // O_EXCL: anything at the path, a dangling link or a FIFO included, is there already.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return NewFile{nullptr, errno == EEXIST};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return NewFile{};
    }
    return NewFile{std::make_unique<PosixFile>(fd), false};
}

const std::string& PicturesFolder() {
    static const std::string folder = [] {
        // The desktop's XDG_PICTURES_DIR (user-dirs.dirs), else ~/Pictures.
        const QByteArray pictures = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
        std::string result(pictures.constData(), static_cast<std::size_t>(pictures.size()));
        struct stat info {};
        if (result.empty() || result[0] != '/' || stat(result.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            result = HomeFolder();
        // "/" + name must not become "//name".
        while (result.size() > 1 && result.back() == '/') result.pop_back();
        return result;
    }();
    return folder;
}

platform::PathStyle PosixPaths() {
    // An empty Folder stands for the pictures folder; "/" is the root.
    return platform::PathStyle('/', PicturesFolder() == "/" ? std::string() : PicturesFolder(), 1);
}

std::string HomeFolder() {
    if (std::string home = EnvOr("HOME"); !home.empty()) return home;
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && *user->pw_dir) return user->pw_dir;
    return "/";
}

}  // namespace vtrl::posix
