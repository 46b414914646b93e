/*
 * Reports each file as not validly signed, with a reason, without reading it.
 */
#include "platform/code_signature.h"

namespace carrowen::platform {

CodeSignature check_code_signature(const std::filesystem::path&) {
    CodeSignature none;
    none.problem = "program signatures are checked here only on Windows";
    return none;
}

}  // namespace carrowen::platform
