/*
 * Compares two signatures that were checked beforehand and answers with a readable reason or
 * nothing.
 */
#include "platform/code_signature.h"

namespace carrowen::platform {

std::optional<std::string> installer_refusal(const CodeSignature& installer, const CodeSignature& running) {
    if (!installer.valid)
        return "not validly signed" + (installer.problem.empty() ? std::string() : " (" + installer.problem + ")");
    // An installer without a thumbprint never matches; when the running program is not validly
    // signed, the comparison is skipped.
    if (running.valid && (installer.thumbprint.empty() || installer.thumbprint != running.thumbprint))
        return "signed by \"" + installer.signer + "\", not by \"" + running.signer + "\" like this program";
    return std::nullopt;
}

}  // namespace carrowen::platform
