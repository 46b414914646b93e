#pragma once
// The code signature of a program file (Windows Authenticode), for the update hand-over:
// an installer runs only when validly signed by the same publisher as the running
// program, which must itself be validly signed.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/held_file.h"

namespace carrowen::platform {

struct CodeSignature {
    bool valid = false;    // signed, the chain trusted, not revoked, the file unchanged since signing
    std::string signer;    // the signing certificate's subject as a display name, for log lines
    std::string subject;   // the signing certificate's subject, the whole distinguished name
    std::string issuer;    // the distinguished name of the certificate authority that issued it
    std::string problem;   // why it is not valid
};

// Windows: WinVerifyTrust with the Authenticode policy, whole-chain revocation checks.
// Other systems: never valid (their updates are checked by the updater program).
CodeSignature check_code_signature(const std::filesystem::path& file);
// The same through the handle of a held file, so the bytes checked are the bytes that run.
CodeSignature check_held_signature(const HeldFile& file);

// Why an installer must not run, or nullopt when it may. Both signatures must be valid
// (a running program that is not validly signed, expired without a timestamp or revoked,
// vouches for nothing), and name the same publisher: the same subject from the same
// issuer. A renewed certificate keeps both, so updates go on across a renewal; a
// certificate of another publisher, or of a look-alike name from another authority, does not.
std::optional<std::string> installer_refusal(const CodeSignature& installer, const CodeSignature& running);

}  // namespace carrowen::platform
