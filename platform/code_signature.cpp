/*
 * Compares two signature results already made, the installer's and the running program's, and
 * words the first reason to refuse, testing validity before publisher.
 */
#include "platform/code_signature.h"

namespace carrowen::platform {
namespace {

std::string because(const CodeSignature& signature) {
    return signature.problem.empty() ? std::string() : " (" + signature.problem + ")";
}

}  // namespace

std::optional<std::string> installer_refusal(const CodeSignature& installer, const CodeSignature& running) {
    if (!installer.valid) return "not validly signed" + because(installer);
    if (!running.valid) return "this program is not validly signed itself" + because(running) + ", so no installer can be trusted";
    // Names are compared as exact text. An empty subject or issuer refuses too, so two names that
    // could not be read never pass as equal.
    if (installer.subject.empty() || installer.issuer.empty() || installer.subject != running.subject ||
        installer.issuer != running.issuer) {
        return "signed by \"" + installer.signer + "\" (issued by \"" + installer.issuer + "\"), not by \"" +
               running.signer + "\" (issued by \"" + running.issuer + "\") like this program";
    }
    return std::nullopt;
}

}  // namespace carrowen::platform
