// Windows store: each secret is a file in the data folder whose bytes are protected
// with DPAPI for the current user (CryptProtectData), so only this user on this
// computer can read it back.

#include <windows.h>
#include <dpapi.h>

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "base/file_read.h"
#include "platform/secret_store.h"

namespace carrowen::platform {
namespace {

// Frees memory DPAPI allocated for its output.
struct LocalBlob {
    // Starts out null, so the destructor frees nothing when the DPAPI call failed and left no
    // output.
    DATA_BLOB blob{0, nullptr};
    LocalBlob() = default;
    LocalBlob(const LocalBlob&) = delete;
    LocalBlob& operator=(const LocalBlob&) = delete;
    ~LocalBlob() {
        if (blob.pbData) LocalFree(blob.pbData);
    }
    std::string text() const {
        // The length is given explicitly because protected bytes and secrets may contain zero
        // bytes.
        return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
    }
};

// The blob only points into `bytes`, so the string must outlive it and stay unchanged. The
// const_cast is needed because DATA_BLOB has no const form; DPAPI only reads its input.
DATA_BLOB input_blob(const std::string& bytes) {
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

std::string last_error_text() {
    return "Windows error " + std::to_string(static_cast<unsigned long>(GetLastError()));
}

class DpapiSecretStore final : public SecretStore {
public:
    explicit DpapiSecretStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::string mechanism() const override { return "dpapi"; }

    std::optional<std::string> read(const std::string& name) override {
        const auto path = file_for(name);
        // Shared, so that a write on another thread can replace the file meanwhile.
        const auto read = read_file_shared(path);
        if (!read.text) {
            std::error_code ec;
            if (!read.opened && !std::filesystem::exists(path, ec) && !ec) return std::nullopt;
            // There but unreadable now (held by another program, no access): not "none", or
            // the caller would replace a key that still opens the saved sign-in.
            throw SecretStoreError("Could not read the protected key file");
        }
        const std::string& sealed = *read.text;
        DATA_BLOB input = input_blob(sealed);
        LocalBlob output;
        if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                &output.blob))
            // Protected for another user or computer, or damaged: it can never be opened here.
            throw UnreadableSecretError("Could not read the protected key: " + last_error_text());
        return output.text();
    }

    void write(const std::string& name, const std::string& value) override {
        DATA_BLOB input = input_blob(value);
        LocalBlob output;
        if (!CryptProtectData(&input, L"Carrowen", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &output.blob))
            throw SecretStoreError("Could not protect the key for this user: " + last_error_text());
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        const auto path = file_for(name);
        auto tmp = path;
        tmp += ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            const std::string sealed = output.text();
            out.write(sealed.data(), static_cast<std::streamsize>(sealed.size()));
            if (!out) throw SecretStoreError("Could not write the protected key file");
        }
        std::filesystem::rename(tmp, path, ec);
        if (ec) {
            std::error_code ignored;
            std::filesystem::remove(tmp, ignored);
            throw SecretStoreError("Could not write the protected key file: " + ec.message());
        }
    }

    void remove(const std::string& name) override {
        std::error_code ec;
        std::filesystem::remove(file_for(name), ec);
    }

private:
    // read, write and remove all get their path here, so changing the suffix would make secrets
    // already stored count as absent.
    std::filesystem::path file_for(const std::string& name) const { return folder_ / (name + ".dpapi"); }

    // Need not exist beforehand: write creates it, and read finds no file and returns nullopt.
    std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<SecretStore> make_system_secret_store(const std::filesystem::path& data_folder) {
    return std::make_unique<DpapiSecretStore>(data_folder);
}

}  // namespace carrowen::platform
