// The freedesktop.org trash: the file moves into <trash>/files and a <name>.trashinfo in
// <trash>/info records where it came from, so file managers can put it back.

#include "platform/system_trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>

namespace carrowen::platform {
namespace {

namespace fs = std::filesystem;

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: "a é" gives
// "a%20%C3%A9". Slashes stay as they are, which keeps the path's folders readable in the record.
std::string percent_encode_path(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative: not a valid argument for
        // isalnum, and a negative index into HEX.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("/-_.~", c) != nullptr) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 15]);
        }
    }
    return out;
}

// Local time without a zone offset; the 19 characters and their NUL fit in the buffer.
std::string deletion_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// A relative or empty XDG_DATA_HOME is ignored in favour of the default below HOME.
fs::path home_trash() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') return fs::path(data) / "Trash";
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "") / ".local" / "share" / "Trash";
}

// lstat looks at a symbolic link itself, not at what it points to; nullopt means the path could
// not be examined.
std::optional<dev_t> device_of(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_dev;
}

// The top folder of the volume `path` lies on.
fs::path mount_point(const fs::path& path) {
    // Climbs from the containing folder while the device number stays the same. With a volume
    // mounted at /media/usb, /media/usb/a/b.txt starts at /media/usb/a, moves to /media/usb and
    // stops there because /media is on another device. The root has no relative part, which ends
    // the loop there.
    fs::path current = path.parent_path();
    const auto device = device_of(current);
    while (current.has_relative_path()) {
        const fs::path parent = current.parent_path();
        if (device_of(parent) != device) break;
        current = parent;
    }
    return current;
}

// Writes the .trashinfo (created exclusively, so two deletions never share a name) and
// moves the file under the same name. `info_path` is the Path= value.
std::error_code trash_into(const fs::path& trash, const fs::path& file, const std::string& info_path) {
    std::error_code error;
    fs::create_directories(trash / "files", error);
    if (error) return error;
    fs::create_directories(trash / "info", error);
    if (error) return error;

    const std::string stem = file.stem().string();
    const std::string extension = file.extension().string();
    // The first try keeps the file's own name; later ones put the number before the extension:
    // photo.jpg, photo.2.jpg, photo.3.jpg, up to 9999.
    for (int n = 1; n < 10'000; ++n) {
        const std::string name = n == 1 ? file.filename().string() : stem + "." + std::to_string(n) + extension;
        const fs::path info = trash / "info" / (name + ".trashinfo");
        // O_EXCL makes creating the record the claim on the name: of two processes trying the same
        // one, one gets EEXIST and goes on to the next number.
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {errno, std::generic_category()};
        }
        const std::string text =
            "[Trash Info]\nPath=" + percent_encode_path(info_path) + "\nDeletionDate=" + deletion_date() + "\n";
        // A short write counts as a failure too, since a cut-off record could not tell where the
        // file came from.
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        const fs::path target = trash / "files" / name;
        // A name free in info may still be taken in files. rename would silently replace that
        // earlier file, so the record just made is withdrawn and the next number is tried.
        if (!written || fs::exists(target, error)) {
            fs::remove(info, error);
            if (!written) return {EIO, std::generic_category()};
            continue;
        }
        // rename cannot cross file systems; it then fails with EXDEV, which the caller uses to
        // switch to the volume's own trash. The record is removed so that none stays behind
        // without its file.
        if (::rename(file.c_str(), target.c_str()) != 0) {
            const std::error_code failed{errno, std::generic_category()};
            fs::remove(info, error);
            return failed;
        }
        return {};
    }
    return {EEXIST, std::generic_category()};
}

}  // namespace

// Tries the trash in the home folder first and turns to one on the file's own volume only when the
// move would cross file systems.
TrashOutcome move_to_system_trash(const fs::path& path) {
    std::error_code error;
    const fs::path file = fs::absolute(path, error).lexically_normal();
    if (error) return {false, error.message()};
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing and can be trashed.
    if (!fs::exists(fs::symlink_status(file, error))) return {false, "No such file: " + file.string()};

    error = trash_into(home_trash(), file, file.string());
    if (!error) return {true, {}};
    if (error != std::errc::cross_device_link) return {false, error.message()};

    // Another volume: its own $topdir/.Trash-$uid, with paths relative to the top.
    const fs::path top = mount_point(file);
    const fs::path trash = top / (".Trash-" + std::to_string(::getuid()));
    struct stat info {};
    if (::lstat(trash.c_str(), &info) == 0) {
        // Someone else's folder, or a link planted to catch our files: not ours to use.
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return {false, "Unsafe trash folder " + trash.string()};
    } else if (::mkdir(trash.c_str(), 0700) != 0) {
        return {false, std::error_code(errno, std::generic_category()).message()};
    }
    // Relative to the top, /media/usb/a/b.txt is recorded as a/b.txt, which still holds when the
    // volume is mounted elsewhere.
    error = trash_into(trash, file, file.lexically_relative(top).string());
    if (error) return {false, error.message()};
    return {true, {}};
}

}  // namespace carrowen::platform
