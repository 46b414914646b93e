#pragma once
// The code signature of a program file (Windows Authenticode), for the update hand-over:
// an installer runs only when validly signed, and by the same signer as the running program.

#include <filesystem>
#include <optional>
#include <string>

namespace carrowen::platform {

struct CodeSignature {
    bool valid = false;       // signed, the chain trusted, the file unchanged since signing
    std::string signer;       // the signing certificate's subject name
    std::string thumbprint;   // the signing certificate's SHA-1 hash, hex; what "same signer" compares
    std::string problem;      // why it is not valid
};

// Windows: WinVerifyTrust with the Authenticode policy. Other systems: never valid (their
// updates are checked by the updater program).
CodeSignature check_code_signature(const std::filesystem::path& file);

// Why an installer must not run, or nullopt when it may: it must be validly signed, and
// when the running program is itself signed, by the same certificate.
std::optional<std::string> installer_refusal(const CodeSignature& installer, const CodeSignature& running);

}  // namespace carrowen::platform
