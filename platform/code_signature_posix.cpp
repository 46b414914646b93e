/*
 * Reports any file as not valid with a fixed reason, without opening it, so installer_refusal
 * given such results always refuses.
 */
#include "platform/code_signature.h"

namespace carrowen::platform {

CodeSignature check_code_signature(const std::filesystem::path&) {
    CodeSignature none;
    none.problem = "program signatures are checked here only on Windows";
    return none;
}

CodeSignature check_held_signature(const HeldFile& file) { return check_code_signature(file.path()); }

}  // namespace carrowen::platform
