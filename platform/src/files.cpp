#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::files {
namespace {

int open_flags(Access access) {
    switch (access) {
        case Access::Read: return O_RDONLY;
        case Access::Write: return O_WRONLY;
        case Access::ReadWrite: return O_RDWR;
    }
    return O_RDONLY;
}

int whence_of(Origin origin) {
    switch (origin) {
        case Origin::Begin: return SEEK_SET;
        case Origin::Current: return SEEK_CUR;
        case Origin::End: return SEEK_END;
    }
    return SEEK_SET;
}

// Repeats a system read or write until the span is done, the file ends or an
// error other than an interruption occurs. `step(data, count, done)` makes
// one system call.
template <class Byte, class Step>
std::int64_t transfer(std::span<Byte> bytes, Step step) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = step(bytes.data() + done, bytes.size() - done, done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// Regular files only, so that a pipe or a device named in a damaged file
// list cannot hang or flood a reader; a device may still be written to.
bool acceptable(int fd, Access access) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (S_ISREG(st.st_mode)) return true;
    return access != Access::Read && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

}  // namespace

// Opened without blocking, so that opening a pipe returns at once.
File File::open(const std::filesystem::path& path, Access access) {
    int fd = ::open(path.c_str(), open_flags(access) | O_CLOEXEC | O_NONBLOCK);
    File file(fd);
    if (fd < 0 || !acceptable(fd, access)) return {};
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

File File::create(const std::filesystem::path& path) {
    return File(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

File::~File() { close(); }

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

std::int64_t File::read(std::span<std::byte> out) {
    return transfer(out, [this](std::byte* data, std::size_t count, std::size_t) { return ::read(fd_, data, count); });
}

std::int64_t File::write(std::span<const std::byte> in) {
    return transfer(in, [this](const std::byte* data, std::size_t count, std::size_t) {
        return ::write(fd_, data, count);
    });
}

std::int64_t File::read_at(std::int64_t offset, std::span<std::byte> out) {
    if (offset < 0) return -1;
    return transfer(out, [this, offset](std::byte* data, std::size_t count, std::size_t done) {
        return ::pread(fd_, data, count, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

std::int64_t File::write_at(std::int64_t offset, std::span<const std::byte> in) {
    if (offset < 0) return -1;
    return transfer(in, [this, offset](const std::byte* data, std::size_t count, std::size_t done) {
        return ::pwrite(fd_, data, count, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

std::int64_t File::seek(std::int64_t offset, Origin origin) {
    return ::lseek(fd_, static_cast<off_t>(offset), whence_of(origin));
}

std::int64_t File::size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? st.st_size : -1;
}

bool File::sync() { return ::fsync(fd_) == 0; }

bool File::close() {
    if (fd_ < 0) return false;
    // The descriptor is gone even when close reports an error, so it is never
    // closed twice.
    return ::close(std::exchange(fd_, -1)) == 0;
}

namespace {

HandleTable<File>& open_files() {
    static HandleTable<File> table(HandleKind::File);
    return table;
}

Handle add(File file) {
    if (!file) return 0;
    return open_files().add(std::make_shared<File>(std::move(file)));
}

// Runs `fn` on the file behind a handle, or refuses the handle with -1.
template <class Fn>
std::int64_t with_file(Handle handle, Fn fn) {
    auto file = open_files().get(handle);
    return file ? fn(*file) : -1;
}

}  // namespace

Handle open(const std::filesystem::path& path, Access access) { return add(File::open(path, access)); }

Handle create(const std::filesystem::path& path) { return add(File::create(path)); }

std::int64_t read(Handle file, std::span<std::byte> out) {
    return with_file(file, [out](File& f) { return f.read(out); });
}

std::int64_t write(Handle file, std::span<const std::byte> in) {
    return with_file(file, [in](File& f) { return f.write(in); });
}

std::int64_t seek(Handle file, std::int64_t offset, Origin origin) {
    return with_file(file, [=](File& f) { return f.seek(offset, origin); });
}

std::int64_t size(Handle file) {
    return with_file(file, [](File& f) { return f.size(); });
}

bool close(Handle file) {
    auto removed = open_files().remove(file);
    if (!removed) return false;
    // Another thread still inside a call on this handle keeps the descriptor
    // open until it returns; the last owner closes it then.
    return removed.use_count() > 1 || removed->close();
}

}  // namespace platform::files
