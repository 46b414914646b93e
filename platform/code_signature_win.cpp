// Authenticode through WinVerifyTrust; the signer's certificate from the verified state.
#include "platform/code_signature.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>

namespace carrowen::platform {
namespace {

std::string narrow(const wchar_t* text) {
    if (!text || !*text) return {};
    // Length -1 makes the count include the ending zero: "abc" gives 4, the string is sized 3, and
    // the second call's zero falls on the string's own terminator. A size of 0 means the
    // conversion failed.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// A certificate name as one text: every part of the distinguished name, in order.
std::string name_text(CERT_NAME_BLOB* name) {
    const DWORD type = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
    // The size counts the ending zero, so 1 means an empty name; the resize below drops that zero
    // again.
    const DWORD size = CertNameToStrW(X509_ASN_ENCODING, name, type, nullptr, 0);
    if (size <= 1) return {};
    std::wstring text(size, L'\0');
    CertNameToStrW(X509_ASN_ENCODING, name, type, text.data(), size);
    text.resize(size - 1);
    return narrow(text.c_str());
}

// Must run between the verify and close calls, because the data, signer and certificate it walks
// through belong to the open state. When a link is missing it returns early and leaves subject and
// issuer empty, which check turns into an invalid result.
void read_signer(HANDLE state, CodeSignature& result) {
    CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
    if (!data) return;
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(data, 0, FALSE, 0);
    if (!signer) return;
    // Index 0 is the signer's own certificate; higher ones lead up the chain to the root.
    CRYPT_PROVIDER_CERT* cert = WTHelperGetProvCertFromChain(signer, 0);
    if (!cert || !cert->pCert) return;
    wchar_t name[512] = {};
    CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
    result.signer = narrow(name);
    result.subject = name_text(&cert->pCert->pCertInfo->Subject);
    result.issuer = name_text(&cert->pCert->pCertInfo->Issuer);
}

// `handle` may be null: the file is then opened by path.
CodeSignature check(const std::filesystem::path& file, HANDLE handle) {
    CodeSignature result;
    const std::wstring path = file.wstring();
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof(file_info);
    // Only the pointer is stored, so the local `path` has to outlive both WinVerifyTrust calls.
    file_info.pcwszFilePath = path.c_str();
    file_info.hFile = handle;

    WINTRUST_DATA trust{};
    trust.cbStruct = sizeof(trust);
    trust.dwUIChoice = WTD_UI_NONE;
    trust.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &file_info;
    trust.dwStateAction = WTD_STATEACTION_VERIFY;
    trust.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;

    GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window, like WTD_UI_NONE, tells Windows that no user is there to
    // be asked.
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &trust);
    if (status == ERROR_SUCCESS) {
        result.valid = true;
        read_signer(trust.hWVTStateData, result);
        // Takes the valid mark back when either name is missing, since installer_refusal has no
        // publisher to compare without them.
        if (result.subject.empty() || result.issuer.empty()) {
            result.valid = false;
            result.problem = "the signer's certificate could not be read";
        }
    } else if (status == TRUST_E_NOSIGNATURE) {
        result.problem = "no signature";
    } else if (status == TRUST_E_BAD_DIGEST) {
        result.problem = "the file was changed after signing";
    } else {
        // "0x", eight hex digits and the ending zero take 11 of the 16 bytes.
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        result.problem = std::string("the signature is not trusted (") + code + ")";
    }
    // The verify call left state allocated in `trust`, whatever its outcome, so each branch comes
    // through here to release it with the same structure.
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &trust);
    return result;
}

}  // namespace

CodeSignature check_code_signature(const std::filesystem::path& file) { return check(file, nullptr); }

CodeSignature check_held_signature(const HeldFile& file) {
    return check(file.path(), static_cast<HANDLE>(file.native()));
}

}  // namespace carrowen::platform
